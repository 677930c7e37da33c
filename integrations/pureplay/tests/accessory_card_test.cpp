/*
 * Exercises the accessory card directly, with no game server: refusals and lost links, the pairing
 * token's life, and the rows, status and bus messages it gives out. Each test drives a card
 * through a rig whose sink feeds a recorder, then checks both the card's fields and the recorded
 * events. The card carries state from call to call, so the order of steps inside a test matters.
 */
#include <gtest/gtest.h>

#include "brivane/testing/driver_events.hpp"
#include "brivane/testing/files.hpp"
#include "pureplay/accessory/card.hpp"

namespace {

using namespace brivane::pureplay::accessory;
using namespace std::chrono_literals;
using brivane::testing::EventRecorder;
using brivane::testing::TempDir;
using Kind = Error::Kind;

// Member order matters: sink is made from rec, and the constructor body needs dir for the token
// path. The card is optional so that it can be built there, once its Config is filled in.
struct AccessoryCardRig {
  TempDir dir{"acc-card"};
  EventRecorder rec;
  skelder::driver::events::Events sink = rec.sink();
  std::optional<card::Card> c;
  AccessoryCardRig() {
    Config cfg;
    cfg.token_file = dir / "tokens.json";
    c.emplace(cfg, *skelder::net::SocketAddr::parse("127.0.0.1:9770"));
  }
  static std::optional<protocol::ResponseError> err(std::string code, std::optional<std::uint64_t> retry = std::nullopt) {
    protocol::ResponseError e;
    e.code = std::move(code);
    e.retry_after_ms = retry;
    return e;
  }
};

// The table gives a fresh card to each case because rows and the rate-limit count outlive a call.
// A close code and an error code can each decide the kind: 4403 without an error and a bare
// forbidden_scope both end in NeedsReconnect.
TEST(AccessoryCard, RefusalsByCloseCodeAndErrorCode) {
  struct Case {
    std::optional<std::uint16_t> code;
    const char* error;  // nullptr: none
    bool offered;
    Kind kind;
    const char* row;  // nullptr: no pairing row
  };
  // The offered flag splits the 4401 and unauthorised cases: with a token offered the pairing is
  // invalid, without one the user has to reconnect. Error codes are matched by exact case, so
  // "Unauthorised" falls through to Failed.
  const Case cases[] = {
      {4401, nullptr, true, Kind::PairingInvalid, nullptr},
      {4401, nullptr, false, Kind::NeedsReconnect, "Removed in Pureplay. Press Reconnect to pair again."},
      {4403, "forbidden_scope", false, Kind::NeedsReconnect, "Turn on Ask about new apps in Pureplay's Settings > Accessories"},
      {4403, nullptr, true, Kind::NeedsReconnect, "Pureplay turned the request down"},
      {4408, "x", true, Kind::NeedsReconnect, "The request timed out in Pureplay"},
      {4429, "rate_limited", true, Kind::Wait, nullptr},
      {4429, "other", true, Kind::TooManyApps, "Pureplay has too many apps connected"},
      {4000, nullptr, true, Kind::Failed, nullptr},
      {std::nullopt, "forbidden_scope", true, Kind::NeedsReconnect,
       "Turn on Ask about new apps in Pureplay's Settings > Accessories"},
      {std::nullopt, "unauthorised", true, Kind::PairingInvalid, nullptr},
      {std::nullopt, "unauthorised", false, Kind::NeedsReconnect, "Pureplay turned the request down"},
      {std::nullopt, "Unauthorised", true, Kind::Failed, nullptr},
      {std::nullopt, "rate_limited", true, Kind::Wait, nullptr},
      {std::nullopt, nullptr, true, Kind::Failed, nullptr},
  };
  for (const auto& k : cases) {
    AccessoryCardRig r;
    const auto e = r.c->refused(k.code, k.error ? AccessoryCardRig::err(k.error) : std::nullopt, k.offered, r.sink);
    EXPECT_EQ(e.kind, k.kind) << (k.code ? *k.code : 0) << " " << (k.error ? k.error : "-");
    if (k.row) {
      EXPECT_EQ(r.c->rows["pairing"], k.row);
    } else {
      EXPECT_FALSE(r.c->rows.contains("pairing"));
    }
    if (k.kind == Kind::Failed) {
      EXPECT_EQ(e.to_string(), "pair refused");
    }
  }
  // One card takes both rate limits here. The first uses the 1500 ms it was given and goes on; the
  // second, with no time given, waits 120 s and stops going on.
  AccessoryCardRig r;
  auto first = r.c->refused(4429, AccessoryCardRig::err("rate_limited", 1500), true, r.sink);
  EXPECT_EQ(first.delay, 1500ms);
  EXPECT_TRUE(first.go_on);
  auto second = r.c->refused(std::nullopt, AccessoryCardRig::err("rate_limited"), true, r.sink);
  EXPECT_EQ(second.delay, 120s);
  EXPECT_FALSE(second.go_on);
  // Compared with its earlier value rather than a fixed one: a 4429 that is not a rate limit must
  // leave auto_repair as it was.
  const bool repair = r.c->auto_repair;
  r.c->refused(4429, AccessoryCardRig::err("busy"), true, r.sink);
  EXPECT_EQ(r.c->auto_repair, repair);

  AccessoryCardRig lost;
  EXPECT_EQ(lost.c->lost(std::nullopt, false, lost.sink).to_string(), "connection lost");
  EXPECT_EQ(lost.c->lost(1006, false, lost.sink).to_string(), "connection lost");
  // Only the flag differs from the first call, and it alone turns a plain loss into a removed
  // pairing.
  EXPECT_EQ(lost.c->lost(std::nullopt, true, lost.sink).kind, Kind::NeedsReconnect);
  EXPECT_TRUE(lost.rec.logged("removed in Pureplay (no close frame)"));
}

TEST(AccessoryCard, PairingTokensAreKeptAndMasked) {
  AccessoryCardRig r;
  // The token is also slipped in as a scope, so the logged scope list shows whether masking covers
  // text that came from the answer.
  protocol::Paired answer{std::string("T1"), std::string("cid"), {"read", "T1"}};
  r.c->keep_pairing(answer, std::nullopt, r.sink);
  EXPECT_FALSE(r.c->auto_repair);
  EXPECT_EQ(r.c->token(), "T1");
  EXPECT_TRUE(r.rec.logged("paired, saved in "));
  EXPECT_TRUE(r.rec.logged("paired with scopes read, <redacted>"));
  EXPECT_EQ(r.c->redact("a T1 b T1"), "a <redacted> b <redacted>");
  r.rec.clear();
  // The same token comes back as was passed in, so nothing is saved again. The recorder was
  // cleared first, or the earlier "saved in" line would still match.
  r.c->keep_pairing(answer, std::string("T1"), r.sink);
  EXPECT_FALSE(r.rec.logged("paired, saved in "));
  // An answer without a token keeps the one passed in.
  r.c->keep_pairing(protocol::Paired{}, std::string("T1"), r.sink);
  EXPECT_EQ(r.c->current_token, "T1");

  // A saved token wins over the card's own; nothing saved and no save error:
  // nothing is offered.
  r.c->store->save(r.c->token_key, "T2", "");
  EXPECT_EQ(r.c->token(), "T2");
  r.c->forget_token(r.sink);
  EXPECT_TRUE(r.rec.logged("saved pairing deleted"));
  r.c->current_token = "T3";
  EXPECT_FALSE(r.c->token());

  // A pairing that cannot be saved is used all the same.
  AccessoryCardRig broken;
  // A regular file sits where the token path needs a directory, so the save has to fail.
  brivane::testing::write_text(broken.dir / "blocker", "x");
  Config cfg;
  cfg.token_file = broken.dir / "blocker" / "tokens.json";
  card::Card c(cfg, *skelder::net::SocketAddr::parse("127.0.0.1:9770"));
  c.keep_pairing(answer, std::nullopt, broken.sink);
  ASSERT_TRUE(c.save_error);
  EXPECT_EQ(c.rows["error"].rfind("Couldn't save the Pureplay pairing: ", 0), 0u);
  // With save_error set, token() falls back to the card's own token, unlike the T3 case above.
  EXPECT_EQ(c.token(), "T1");
}

TEST(AccessoryCard, RowsStatusAndBusAnswers) {
  AccessoryCardRig r;
  // An empty value removes the row, and removing it a second time does no harm.
  r.c->set("name", "x");
  r.c->set("name", "");
  r.c->set("name", "");
  EXPECT_FALSE(r.c->rows.contains("name"));
  r.c->restore(r.sink);
  EXPECT_TRUE(r.rec.events.empty());

  r.c->model.players[7] = model::PlayerState{};
  r.c->model.players[7].handedness = "RH";
  r.c->model.players[7].name = "Ann";
  r.c->model.turn = 7;
  r.c->link_rows();
  EXPECT_FALSE(r.c->rows.contains("name"));  // not marked local
  r.c->model.players[7].is_local = true;
  r.c->link_rows();
  // The row is the lower-case form of the model's "RH".
  EXPECT_EQ(r.c->rows["handed"], "rh");
  EXPECT_FALSE(r.c->rows.contains("missed_events"));

  r.c->linked = true;
  r.c->model.readiness = protocol::Readiness{};
  // Showing the same state twice sends a single Status. The count runs over everything recorded so
  // far, so the steps above must not send one either.
  r.c->show(r.sink);
  r.c->show(r.sink);
  const auto statuses = std::ranges::count_if(r.rec.events, [](const auto& e) {
    return e.template is<skelder::driver::events::DeviceEvent::Status>();
  });
  EXPECT_EQ(statuses, 1);
  // A default Readiness is not ready, which gives the not_armed blocker; setting ready clears it.
  EXPECT_EQ(r.c->shown.blockers, std::vector<std::string>{"not_armed"});
  r.c->model.readiness->ready = true;
  r.c->show(r.sink);
  EXPECT_TRUE(r.c->shown.blockers.empty());

  const auto now = skelder::driver::Instant{} + 1h;
  skelder::kinds::GameAim aim;
  aim.ref = "a1";
  // An aim request is answered to its sender as Unsupported rather than dropped.
  r.c->bus(skelder::message::SkpMessage::make("peer", aim), now, r.sink);
  const auto replies = r.rec.bodies<skelder::kinds::BusReply>();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].to, "peer");
  EXPECT_EQ(replies[0].error, skelder::kinds::ReplyError::Unsupported);

  skelder::kinds::GolferSelect select;
  select.ref = "x";
  select.club = skelder::lenient::Change<skelder::types::Club>::set(skelder::types::Club::Iron7);
  // A club selection that arrives while unlinked is not kept for later; the same message is taken
  // once linked is set.
  r.c->linked = false;
  r.c->bus(skelder::message::SkpMessage::make("peer", select), now, r.sink);
  EXPECT_FALSE(r.c->pending_club);
  r.c->linked = true;
  r.c->bus(skelder::message::SkpMessage::make("peer", select), now, r.sink);
  EXPECT_EQ(r.c->pending_club, skelder::types::Club::Iron7);

  // Selections of the card count over its whole life.
  r.c->model.brivane_holds(skelder::kinds::GolferTurn{});
  // Emptying pending does not restart the numbering: the two syncs send refs ending in -1 and -2.
  // The peer's selections went in through bus() and are not among the recorded ones.
  r.c->model.pending.clear();
  r.c->sync(now, r.sink);
  r.c->model.pending.clear();
  r.c->model.hub_turn = skelder::kinds::GolferTurn{};
  r.c->sync(now, r.sink);
  const auto selects = r.rec.bodies<skelder::kinds::GolferSelect>();
  ASSERT_EQ(selects.size(), 2u);
  EXPECT_EQ(selects[0].ref, r.c->hub_id + "-1");
  EXPECT_EQ(selects[1].ref, r.c->hub_id + "-2");
  EXPECT_EQ(r.c->hub_id.size(), 32u);
}

}  // namespace
