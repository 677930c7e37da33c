// The trackball client over a scripted input on the test's clock.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fake_input.hpp"
#include "rolvast/client.hpp"
#include "rolvast/recording.hpp"

namespace {

using namespace rolvast;
using rolvast::testing::FakeInput;
using rolvast::testing::FakeState;

// st is shared with the FakeInput, so a test can still script input and move the clock after the
// client has taken the input over. It must be declared before client, whose initialiser uses it.
struct ClientRig {
  std::shared_ptr<FakeState> st = std::make_shared<FakeState>();
  Client client = Client::with_tuning(std::make_unique<FakeInput>(st), {}, {});
  std::vector<client::Event> events;

  // Every event ready now.
  void poll_all() {
    for (;;) {
      auto e = client.poll();
      // A fatal assertion leaves only this function, and only a void function may hold one.
      ASSERT_TRUE(e) << e.error().to_string();
      if (!*e) return;
      events.push_back(std::move(**e));
    }
  }
  // The clock runs `us` in 1 ms steps, polling at each.
  void run(std::uint64_t us) {
    // The clock moves before each poll, so the first poll comes 1 ms after the call, and a part of
    // a millisecond counts as a whole step.
    for (std::uint64_t t = 0; t < us; t += 1000) {
      st->clock += 1000;
      poll_all();
    }
  }
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : events) {
      if (const T* v = std::get_if<T>(&e)) out.push_back(*v);
    }
    return out;
  }
};

TEST(Client, FirstPollIsReadyThenSwingsAreMappedAndNumbered) {
  ClientRig r;
  r.st->swing();
  r.st->clock = r.st->last_scripted;  // everything is waiting already
  auto first = r.client.poll();
  ASSERT_TRUE(first && *first);
  EXPECT_TRUE(std::holds_alternative<client::Ready>(**first));
  EXPECT_EQ(r.st->pending.size(), 110u) << "nothing read at the first poll";

  r.poll_all();
  r.run(200'000);
  // Set after the first swing is over, so shot 0 keeps the defaults while the later two carry the
  // new club and hand.
  r.client.set_club(Club::Driver);
  r.client.set_hand(Hand::Left);
  r.st->rest(300'000);
  r.st->swing();
  r.st->rest(300'000);
  r.st->swing();
  r.run(1'500'000);

  const auto shots = r.all<client::Shot>();
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[0].swing_number, 1u);
  EXPECT_EQ(shots[2].swing_number, 3u);
  EXPECT_EQ(shots[0].club, Club::Iron7);
  EXPECT_EQ(shots[0].hand, Hand::Right);
  EXPECT_EQ(shots[1].club, Club::Driver) << "the club changed between swings";
  EXPECT_EQ(shots[1].hand, Hand::Left);
  const config::Tuning tuning;
  for (const auto& s : shots) {
    EXPECT_EQ(s.samples.size(), 110u);
    // The mapping is worked out again from the shot's own measurement, which ties the client to
    // the mapping functions without fixing their results here.
    EXPECT_EQ(s.delivery, mapping::delivery(s.measurement, s.club, s.hand, tuning));
    EXPECT_EQ(s.launch, mapping::launch_for(s.delivery, s.club, 1.49, 0.0102));
    EXPECT_EQ(s.power, mapping::power(s.measurement, tuning));
    EXPECT_GT(s.launch.ball_speed, 0);
  }
  EXPECT_FALSE(r.all<client::Backswing>().empty());
  EXPECT_TRUE(r.all<client::Canceled>().empty());
  EXPECT_TRUE(r.all<client::Saturated>().empty());
}

TEST(Client, SaturatedSwingReportsTheCountFirst) {
  ClientRig r;
  r.poll_all();
  // A pull of 300 counts, then a push in which three reports reach the limit of 127: two in a row
  // and one after a -50. The row of two makes saturation count, and the lone one is then counted
  // too, hence 3.
  r.st->move(0, 3, 100);
  r.st->move(30, -110);
  r.st->move(0, -127, 2);
  r.st->move(0, -50);
  r.st->move(0, -127);
  r.st->move(0, -50);
  r.run(400'000);
  // The size stands for no shot found.
  std::size_t at = r.events.size();
  for (std::size_t i = 0; i < r.events.size(); ++i) {
    if (std::holds_alternative<client::Shot>(r.events[i])) at = i;
  }
  ASSERT_LT(at, r.events.size());
  ASSERT_GT(at, 0u);
  ASSERT_TRUE(std::holds_alternative<client::Saturated>(r.events[at - 1]));
  EXPECT_EQ(std::get<client::Saturated>(r.events[at - 1]).count, 3u);
  EXPECT_EQ(std::get<client::Shot>(r.events[at]).saturated, 3u);
}

TEST(Client, LossDuringABackswingThenReopenWithBackoff) {
  ClientRig r;
  r.poll_all();
  r.st->move(0, 3, 50);
  r.run(50'000);
  ASSERT_FALSE(r.all<client::Backswing>().empty());
  r.events.clear();

  r.st->plugged = false;
  // run moves the clock by 1 ms before it polls, so this is when the loss is noticed.
  const std::uint64_t lost = r.st->clock + 1000;
  r.run(1000);
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0], client::Event(client::Canceled{CancelReason::Disconnected}));
  EXPECT_EQ(r.events[1], client::Event(client::Disconnected{}));
  EXPECT_TRUE(r.client.disconnected());

  // Attempts 0.5 s after the loss, then 1, 2, 4 and every 5 s.
  r.run(17'600'000);
  // The six waits add up to 17.5 s, just inside the 17.6 s run; a seventh attempt would come only
  // at 22.5 s.
  std::vector<std::uint64_t> gaps;
  std::uint64_t prev = lost;
  for (std::uint64_t t : r.st->reconnects) {
    gaps.push_back(t - prev);
    prev = t;
  }
  EXPECT_EQ(gaps, (std::vector<std::uint64_t>{500'000, 1'000'000, 2'000'000, 4'000'000, 5'000'000, 5'000'000}));
  EXPECT_EQ(r.events.size(), 2u) << "nothing while it stays away";

  r.st->plugged = true;
  // Attempts are 5 s apart by now, so one falls within this run.
  r.run(5'000'000);
  EXPECT_EQ(r.events.back(), client::Event(client::Ready{}));
  EXPECT_FALSE(r.client.disconnected());
  // The next loss starts the back-off from 0.5 s again.
  r.st->reconnects.clear();
  r.st->plugged = false;
  r.run(1000);
  const std::uint64_t lost_again = r.st->clock;
  // Plugged in again at once, yet the client waits out the first 0.5 s before it tries.
  r.st->plugged = true;
  r.run(600'000);
  ASSERT_EQ(r.st->reconnects.size(), 1u);
  EXPECT_EQ(r.st->reconnects[0] - lost_again, 500'000u);
}

TEST(Client, OtherReadErrorsEndThePoll) {
  ClientRig r;
  r.poll_all();
  // Unlike a lost device, this error comes back to the caller instead of becoming an event.
  r.st->read_error = Error::Io{std::make_error_code(std::errc::io_error)};
  auto e = r.client.poll();
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().is<Error::Io>());
}

TEST(Client, DetectorChangeAppliesAChangedGrab) {
  ClientRig r;
  config::DetectorConfig d;
  d.thresholds.v_start = 0.1;  // grab stays on: the input is not asked
  ASSERT_TRUE(r.client.set_detector_config(d));
  EXPECT_TRUE(r.st->grabs.empty());
  d.grab = false;
  r.st->grab_error = Error::Grabbed{"/dev/input/event7"};
  auto failed = r.client.set_detector_config(d);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<Error::Grabbed>());
  EXPECT_EQ(r.st->grabs, std::vector<bool>{false});
  // The new settings are kept although the grab failed.
  EXPECT_EQ(r.client.detector(), d);
}

TEST(Client, ReplaysARecordedSwing) {
  // A recording written line by line, read back and replayed unpaced: one
  // millisecond of recording time per poll.
  std::string text = recording::header_line(Header{}) + "\n";
  std::uint64_t t = 5'000'000;
  // t is advanced before use, so the first sample is stamped 5001000, which the check on
  // samples.front() relies on.
  for (int i = 0; i < 100; ++i) text += recording::sample_line({t += 1000, 0, 3}) + "\n";
  text += recording::mark_line(t, "top") + "\n";
  for (int i = 0; i < 10; ++i) text += recording::sample_line({t += 1000, 0, -110}) + "\n";
  auto rec = Recording::parse(text);
  ASSERT_TRUE(rec) << rec.error().to_string();

  Client client = Client::with_tuning(std::make_unique<Replay>(*rec, false), {}, {});
  // The client owns the replay; this pointer only borrows it to ask whether it is finished.
  auto* replay = static_cast<Replay*>(&client.input());
  std::vector<client::Shot> shots;
  int polls = 0;
  // The cap ends the loop even if the replay never finishes.
  while (!replay->finished() && polls < 10'000) {
    ++polls;
    auto e = client.poll();
    ASSERT_TRUE(e);
    if (*e) {
      if (auto* s = std::get_if<client::Shot>(&**e)) shots.push_back(*s);
    }
  }
  ASSERT_EQ(shots.size(), 1u);
  EXPECT_EQ(shots[0].samples.size(), 110u);
  EXPECT_EQ(shots[0].samples.front(), (Sample{5'001'000, 0, 3}));
  EXPECT_GT(shots[0].launch.ball_speed, 0);
  EXPECT_TRUE(replay->paced()) << "finished: the owner may rest";
}

}  // namespace
