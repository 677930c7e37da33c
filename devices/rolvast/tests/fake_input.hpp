#pragma once
// A scripted input for the client and driver tests: samples come out once
// the test's clock reaches their time; the test unplugs and replugs it and
// sees what it was asked. Its state is shared, so the test keeps a handle
// while the client owns the input.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "rolvast/input.hpp"

namespace rolvast::testing {

struct FakeState {
  std::deque<Sample> pending;
  std::uint64_t clock = 1'000'000;
  std::uint64_t last_scripted = 1'000'000;
  bool plugged = true;
  bool paced = true;
  std::optional<Error> read_error;       // the next read fails with it
  std::optional<Error> reconnect_error;  // reconnecting fails with it while set
  std::optional<Error> grab_error;
  std::vector<std::uint64_t> reconnects;  // clock times of the attempts
  std::vector<bool> grabs;
  bool released = false;
  DeviceInfo info = [] {
    DeviceInfo d;
    d.name = "Fake Ball";
    d.path = "/dev/input/event7";
    d.relative = d.readable = true;
    return d;
  }();

  // `n` reports of (dx, dy), 1 ms apart after the last one scripted.
  void move(int dx, int dy, int n = 1) {
    for (int i = 0; i < n; ++i) {
      last_scripted += 1000;
      pending.push_back(Sample{last_scripted, dx, dy});
    }
  }
  // A straight swing: 300 counts back, then a fast push.
  void swing() {
    move(0, 3, 100);
    move(0, -110, 10);
  }
  // A pause in the script.
  void rest(std::uint64_t us) { last_scripted += us; }
};

class FakeInput : public Input {
 public:
  explicit FakeInput(std::shared_ptr<FakeState> state) : s_(std::move(state)) {}
  ~FakeInput() override { s_->released = true; }

  const DeviceInfo& info() const override { return s_->info; }
  bool paced() const override { return s_->paced; }
  std::uint64_t now_us() override { return s_->clock; }
  std::expected<void, Error> set_grab(bool grab) override {
    s_->grabs.push_back(grab);
    if (s_->grab_error) return std::unexpected(*s_->grab_error);
    s_->info.grabbed = grab;
    return {};
  }
  std::expected<std::optional<Sample>, Error> try_recv() override {
    if (s_->read_error) {
      Error e = *s_->read_error;
      s_->read_error.reset();
      return std::unexpected(e);
    }
    if (!s_->plugged) return std::unexpected(Error::Disconnected{});
    if (s_->pending.empty() || s_->pending.front().t_us > s_->clock) return std::nullopt;
    const Sample sample = s_->pending.front();
    s_->pending.pop_front();
    return sample;
  }
  std::expected<void, Error> reconnect() override {
    s_->reconnects.push_back(s_->clock);
    if (s_->reconnect_error) return std::unexpected(*s_->reconnect_error);
    if (!s_->plugged) return std::unexpected(Error::Disconnected{});
    return {};
  }

 private:
  std::shared_ptr<FakeState> s_;
};

}  // namespace rolvast::testing
