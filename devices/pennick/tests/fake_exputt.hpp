#pragma once
// A scripted ExPutt on 127.0.0.1, speaking ZMTP 2.0 as a ROUTER with an
// empty identity: it greets, acknowledges the handshake requests, answers a
// mat search with "FindMat", a camera frame and "MatOK" (when told to), and
// sends whatever the test asks. It runs on the test's thread: service()
// accepts, reads what the hub sent and answers; the rig calls it on every
// host tick and before every session step.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "skelder/json.hpp"
#include "skelder/net.hpp"

namespace pennick::testing {

using namespace std::chrono_literals;

class FakeExPutt {
 public:
  bool greet = true;       // sends its greeting on accept
  bool verify = true;      // acknowledges N_VERIFY_ID
  bool answer_mat = true;  // answers "resyncToMat" with FindMat, a camera frame and MatOK

  FakeExPutt() { listen(); }

  void listen(std::uint16_t port = 0) {
    auto l = skelder::net::TcpListener::bind(skelder::net::SocketAddr::loopback_v4(port));
    ASSERT_TRUE(l) << l.error().message();
    listener_ = std::move(*l);
    port_ = listener_.local()->port();
  }
  // Stops taking connections (the device is off); listen(port()) again later.
  void stop_listening() { listener_.close(); }

  std::uint16_t port() const { return port_; }
  bool connected() const { return peer_.is_open(); }
  int accepted() const { return accepted_; }

  // Accepts, reads everything the hub sent so far and answers it.
  void service() {
    if (!peer_.is_open() && listener_.is_open()) {
      auto s = listener_.accept(0ns);
      if (!s) return;
      peer_ = std::move(*s);
      (void)peer_.set_nodelay(true);
      (void)peer_.set_nonblocking(true);
      ++accepted_;
      in_.clear();
      greeted_ = false;
      if (greet) write({0xFF, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x7F, 0x01, 0x06, 0x00, 0x00});
    }
    if (!peer_.is_open()) return;
    std::uint8_t buf[4096];
    for (;;) {
      auto n = peer_.read_some(buf);
      if (!n) break;
      if (*n == 0) {
        peer_.close();
        ended_ = true;
        break;
      }
      in_.insert(in_.end(), buf, buf + *n);
    }
    parse();
  }

  // One packet to the hub in a single frame.
  void send(std::string_view json) {
    std::vector<std::uint8_t> f;
    if (json.size() <= 255) {
      f = {0x00, static_cast<std::uint8_t>(json.size())};
    } else {
      f = {0x02};
      for (int shift = 56; shift >= 0; shift -= 8) f.push_back(static_cast<std::uint8_t>(json.size() >> shift));
    }
    f.insert(f.end(), json.begin(), json.end());
    write(f);
  }
  void notify(std::string_view comment) {
    send(R"({"PacketID":"N_FAIL","RequestPacketID":null,"Comment":")" + std::string(comment) + "\"}");
  }
  // A putt result with the sixteen numbers given as text.
  void putt(std::string_view values) { notify("PuttResult," + std::string(values)); }

  // Ends the connection from the device's side.
  void drop() { peer_.close(); }

  // What the hub sent: the comment of each N_TEST packet, the packet id of
  // the others; keep-alives left out unless asked for.
  std::vector<std::string> requests(bool with_alive = false) const {
    std::vector<std::string> out;
    for (const auto& r : received_) {
      if (r == "N_ALIVE" && !with_alive) continue;
      out.push_back(r);
    }
    return out;
  }
  void clear() { received_.clear(); }
  // The hub ended the stream.
  bool ended() const { return ended_; }

 private:
  void write(const std::vector<std::uint8_t>& bytes) {
    if (!peer_.is_open()) return;
    ASSERT_TRUE(peer_.write_all(std::span<const std::uint8_t>(bytes), std::chrono::seconds(5)));
  }

  void parse() {
    std::size_t at = 0;
    if (!greeted_) {
      if (in_.size() < 14) return;
      EXPECT_EQ(in_[0], 0xFF);
      EXPECT_EQ(in_[10], 0x01);  // ZMTP 2.0
      EXPECT_EQ(in_[11], 0x05);  // DEALER
      greeted_ = true;
      at = 14;
    }
    for (;;) {
      if (in_.size() < at + 2) break;
      const std::uint8_t flags = in_[at];
      std::size_t header = 2;
      std::uint64_t size = in_[at + 1];
      if (flags & 0x02) {
        if (in_.size() < at + 9) break;
        header = 9;
        size = 0;
        for (int i = 1; i <= 8; ++i) size = (size << 8) | in_[at + i];
      }
      if (in_.size() < at + header + size) break;
      EXPECT_EQ(flags & 0x01, 0) << "the hub sends one frame per message";
      const std::string body(in_.begin() + static_cast<std::ptrdiff_t>(at + header),
                             in_.begin() + static_cast<std::ptrdiff_t>(at + header + size));
      at += header + size;
      handle(body);
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at));
  }

  void handle(const std::string& body) {
    auto v = skelder::json::parse(body);
    ASSERT_TRUE(v && v->is_object()) << body;
    const std::string id = (*v)["PacketID"].get<std::string>();
    const auto& comment = (*v)["Comment"];
    received_.push_back(id == "N_TEST" ? comment.get<std::string>() : id);
    if (id == "N_VERIFY_ID" && verify) {
      send(R"({"PacketID":"N_OK","RequestPacketID":"N_VERIFY_ID","Comment":null})");
    } else if (id == "N_REQ_CONNECT") {
      send(R"({"PacketID":"N_OK","RequestPacketID":"N_REQ_CONNECT","Comment":"OK"})");
    } else if (id == "N_TEST" && comment == "resyncToMat" && answer_mat) {
      notify("FindMat");
      notify("/9j/4AAQSkZJRgABAQAAAQABAAD");
      notify("MatOK");
    }
  }

  skelder::net::TcpListener listener_;
  skelder::net::TcpStream peer_;
  std::uint16_t port_ = 0;
  int accepted_ = 0;
  std::vector<std::uint8_t> in_;
  bool greeted_ = false;
  bool ended_ = false;
  std::vector<std::string> received_;
};

}  // namespace pennick::testing
