#pragma once
// A radar card in miniature: the driver connected to a FakeRadar through a
// host on a virtual clock, with every event recorded.

#include <gtest/gtest.h>

#include <optional>

#include "fake_radar.hpp"
#include "morvel/driver.hpp"

namespace morvel::testing {

struct Rig {
  FakeRadar radar;
  FakeHost host;
  Recorder rec;
  skelder::driver::util::Stop stop;
  config::Config cfg = config::Config::example();
  std::optional<driver::Mevo> mevo;
  std::optional<driver::MevoSession> s;
  std::optional<skelder::driver::DeviceIdentity> identity;
  Instant now;

  Rig() {
    host.on_tick = [this] { radar.service(); };
  }

  std::expected<skelder::driver::Connected<driver::MevoSession>, driver::Error> try_connect() {
    cfg.address = radar.addr().to_string();
    if (!mevo) {
      auto made = driver::Mevo::make(cfg);
      EXPECT_TRUE(made.has_value());
      mevo.emplace(std::move(*made));
    }
    auto ev = rec.sink();
    skelder::driver::ConnectCtx ctx(stop, ev, host);
    return mevo->connect(ctx);
  }

  void connect() {
    auto c = try_connect();
    ASSERT_TRUE(c.has_value()) << c.error().to_string();
    identity = c->identity;
    s.emplace(std::move(c->session));
    now = host.clock;
  }

  std::expected<skelder::driver::Activity, driver::Error> step() {
    auto ev = rec.sink();
    return s->step(now, ev);
  }

  // Services the radar and steps at `now` until `done` holds.
  template <class F>
  void until(F done, int max = 5000) {
    for (int i = 0; i < max && !done(); ++i) {
      radar.service();
      auto r = step();
      ASSERT_TRUE(r.has_value()) << r.error().to_string();
    }
    ASSERT_TRUE(done());
  }

  // Steps at `now` until the client has nothing left to read or do.
  void settle() {
    int idle = 0;
    for (int i = 0; i < 5000 && idle < 20; ++i) {
      const std::size_t before = radar.received.size();
      radar.service();
      auto r = step();
      ASSERT_TRUE(r.has_value()) << r.error().to_string();
      const bool quiet = *r == skelder::driver::Activity::Idle && radar.received.size() == before;
      idle = quiet ? idle + 1 : 0;
    }
  }

  // Moves the clock to `to` a second at a time, settling at each.
  void advance(Instant to) {
    while (now < to) {
      now = std::min(now + std::chrono::seconds(1), to);
      settle();
    }
  }

  int count_logged(std::string_view text) const {
    int n = 0;
    for (const auto& l : rec.logs()) n += l.find(text) != std::string::npos;
    return n;
  }

  // Arms after connect: the first "waiting for shots".
  void arm(int times = 1) {
    until([&] { return count_logged("waiting for shots") >= times; });
  }

  void hints(skelder::driver::TurnHints h) {
    auto ev = rec.sink();
    ASSERT_TRUE(s->hints(h, ev).has_value());
  }

  template <class T>
  std::size_t count() const {
    return rec.bodies<T>().size();
  }

  // One shot: the trigger, the result frames, then the completion.
  void shoot(const std::vector<std::pair<std::uint8_t, Bytes>>& results) {
    const std::size_t finished = count<skelder::kinds::ShotFinished>();
    radar.shot_text("BALL TRIGGER");
    for (const auto& [type, payload] : results) radar.send(BusAddr::Avr, type, payload);
    radar.shot_text("PROCESSED");
    radar.shot_text("IDLE");
    radar.send(BusAddr::Avr, 0xED, club_payload(40));
    until([&] { return count<skelder::kinds::ShotFinished>() > finished && !s->client().active_op(); });
  }
};

}  // namespace morvel::testing
