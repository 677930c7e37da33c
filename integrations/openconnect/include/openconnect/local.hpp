#pragma once
// The process's registry of its own Open Connect client connections. Each
// client registers the local end of the connection it has just opened; the
// Open Connect server looks up the remote end of every peer it holds, and
// when the peer is one of this process's clients it refuses it and leaves a
// refusal text on the client's entry, which the client then reports as its
// own connect failure. This keeps a client pointed at the hub's own server
// from looping every shot back.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "skelder/net.hpp"

namespace brivane::openconnect::local {

// The IPv4 address that an IPv4-mapped IPv6 address (::ffff:a.b.c.d) stands
// for; none for an IPv4 address or any other IPv6 one.
std::optional<std::array<std::uint8_t, 4>> mapped_v4(const skelder::net::SocketAddr& addr);

// A socket address reduced so that both ends of one loopback connection
// agree on it: any 127.x.y.z, ::1 and ::ffff:127.x.y.z become 127.0.0.1,
// ::ffff:a.b.c.d becomes a.b.c.d, other IPv6 addresses stay; the port stays;
// flow label and scope id are left out.
struct Key {
  bool v4 = true;
  std::array<std::uint8_t, 16> ip{};  // the first 4 bytes for IPv4
  std::uint16_t port = 0;

  static Key of(const skelder::net::SocketAddr& addr);
  // "127.0.0.1:50123", "[fe80::1]:50123".
  std::string to_string() const;

  auto operator<=>(const Key&) const = default;
  bool operator==(const Key&) const = default;
};

struct Entry {
  std::string client;                  // the registrant's text (the client's actor id)
  std::optional<std::string> refusal;  // set by the server that refused it
};

class LocalClients;

// The handle of one registered connection; dropping it removes whatever
// entry is under its key at that moment. Move-only.
class Registration {
 public:
  Registration(Registration&& other) noexcept;
  Registration& operator=(Registration&& other) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration();

  // The refusal of the entry under the key; none without entry or refusal.
  std::optional<std::string> refusal() const;
  const Key& key() const { return key_; }

  // "Registration { key: 127.0.0.1:50123, .. }"
  std::string debug_string() const;

 private:
  friend class LocalClients;
  Registration(LocalClients* owner, Key key) : owner_(owner), key_(key) {}
  void release() noexcept;

  LocalClients* owner_;
  Key key_;
};

// A registry; the process has one (global()), tests may make their own,
// which must outlive its registrations.
class LocalClients {
 public:
  LocalClients() = default;
  LocalClients(const LocalClients&) = delete;
  LocalClients& operator=(const LocalClients&) = delete;

  // The process-wide registry: empty at start, alive until the process ends.
  static LocalClients& global();

  // Enters `client` with no refusal under the address's key, replacing any
  // entry there. (`register` is a C++ keyword, hence the name.)
  Registration register_client(const skelder::net::SocketAddr& local, std::string_view client);
  // The client registered under the peer address's key.
  std::optional<std::string> client_at(const skelder::net::SocketAddr& peer) const;
  // Sets (replaces) the refusal of the entry under the peer address's key;
  // nothing without an entry.
  void refuse(const skelder::net::SocketAddr& peer, std::string_view text);

  std::size_t size() const;

 private:
  friend class Registration;
  std::optional<std::string> refusal_of(const Key& key) const;
  void remove(const Key& key) noexcept;

  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;
};

// The process-wide registry's client_at and refuse.
std::optional<std::string> client_at(const skelder::net::SocketAddr& peer);
void refuse(const skelder::net::SocketAddr& peer, std::string_view text);

}  // namespace brivane::openconnect::local
