#include "brivane/ui/frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "app_fixture.hpp"
#include "brivane/config/root.hpp"

namespace brivane::ui::testing {
namespace {

using frame::PageKind;
using WK = WsEvent::Kind;

std::string status_body(const std::string& card = "mevo.0") {
  records::StatusResponse s;
  ActorStatusResponse r;
  r.name = "Mevo";
  r.status = ActorStatus::Connected;
  r.state = ConnectionState::Connected;
  s.cards[card] = r;
  s.actors["mevo-1"].card = card;
  return json(s);
}

std::string shots_body(std::vector<std::string> ids) {
  std::vector<records::ShotData> shots;
  for (auto& id : ids) {
    records::ShotData s;
    s.shot_id = id;
    s.from = "mevo-1";
    s.card = "mevo.0";
    shots.push_back(s);
  }
  return json(shots);
}

using FrameLoop = AppFixture;

TEST_F(FrameLoop, StartUpRequestsGoOutInOrderOnce) {
  EXPECT_EQ(http->sent(), std::vector<std::string>{"GET /api/settings"});
  step();
  EXPECT_EQ(http->sent(), (std::vector<std::string>{"GET /api/settings", "GET /api/status",
                                                    "GET /api/shots?limit=1000", "GET /api/blocks"}));
  step();
  EXPECT_EQ(http->requests.size(), 4u);
  EXPECT_EQ(connects, 1);
}

TEST_F(FrameLoop, AFailedConnectIsRetriedEveryFrameUntilItOpens) {
  connect_ok = false;
  step(1.0);
  step(1.01);
  EXPECT_EQ(connects, 2);
  EXPECT_FALSE(app->socket_open);
  EXPECT_EQ(frame::page_kind(*app), PageKind::Disconnected);
  connect_ok = true;
  step(1.02);
  EXPECT_TRUE(app->socket_open && app->socket_started);
  EXPECT_EQ(frame::page_kind(*app), PageKind::Main);
  step(1.03);
  EXPECT_EQ(connects, 3);
}

// The real client against a hub that closes the socket, one that goes away
// without a close, and one that is not running: the end of a connection that
// came up empties the cards, a connection that never came up keeps them; the
// socket is never opened again.
TEST(FrameLoopSocket, OnlyTheEndOfAnOpenedSocketEmptiesTheCardsAndTheSocketIsNeverReopened) {
  using End = TestWsServer::End;
  struct Case {
    const char* name;
    std::optional<End> end;  // none: nothing listens
    bool cards_kept;
  };
  const Case cases[] = {{"closed", End::Close, false}, {"gone", End::Vanish, false}, {"not running", {}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<TestWsServer> server;
    std::string url = "ws://127.0.0.1:" + std::to_string(refused_port()) + "/api/ws";
    if (c.end) {
      server.emplace(std::vector<std::pair<bool, std::string>>{}, 0, *c.end);
      url = server->url();
    }
    AppHarness h;
    h.http->set("GET /api/status", 200, status_body());
    // The card rows are in before the socket starts.
    h.connect_ok = false;
    double t = 1.0;
    h.step(t);
    h.step(t += 0.1);
    ASSERT_EQ(h.app->cards.size(), 1u);
    h.app->connect = [&]() -> std::optional<WsHandles> {
      ++h.connects;
      auto started = start_ws(url);
      if (!started) return std::nullopt;
      return std::move(*started);
    };
    h.connects = 0;
    h.step(t += 0.1);
    ASSERT_TRUE(h.app->socket_started);
    for (int i = 0; i < 1000 && h.app->ws_rx; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      h.step(t += 0.01);
    }
    ASSERT_FALSE(h.app->ws_rx) << "the socket never ended";
    EXPECT_FALSE(h.app->socket_open || h.app->ws_tx);
    EXPECT_TRUE(h.app->socket_started);
    EXPECT_EQ(h.app->cards.size(), c.cards_kept ? 1u : 0u);
    EXPECT_EQ(frame::page_kind(*h.app), c.cards_kept ? PageKind::Main : PageKind::Disconnected);
    h.step(t += 0.1);
    h.step(t += 0.1);
    EXPECT_EQ(h.connects, 1);
    // A later status reply brings card rows back, and with them the main page.
    h.app->refetch_status = true;
    h.step(t += 0.1);
    h.step(t += 0.1);
    EXPECT_EQ(frame::page_kind(*h.app), PageKind::Main);
  }
}

TEST_F(FrameLoop, TheStatusSetsTheTurnOnlyWhileTheSocketIsShut) {
  records::StatusResponse status;
  status.turn = records::GolferTurn{std::nullopt, Club::Iron7, Handedness::Left, skelder::types::Mode::Putting};
  status.clip_dir = "/clips";
  status.trackball_supported = true;
  http->set("GET /api/status", 200, json(status));
  step(1.0);  // the socket is open before the reply is taken
  step(1.1);
  EXPECT_EQ(app->mode_text, "putting");
  EXPECT_FALSE(app->club);
  EXPECT_TRUE(app->status_seen && app->trackball_supported);
  EXPECT_EQ(app->clip_dir, "/clips");

  AppHarness shut;
  shut.connect_ok = false;
  shut.http->set("GET /api/status", 200, json(status));
  shut.step(1.0);
  shut.step(1.1);
  EXPECT_EQ(shut.app->club, Club::Iron7);
  EXPECT_EQ(shut.app->handedness, Handedness::Left);
  status.turn.reset();
  shut.http->set("GET /api/status", 200, json(status));
  shut.app->refetch_status = true;
  shut.step(1.2);
  shut.step(1.3);
  EXPECT_FALSE(shut.app->club || shut.app->handedness);
  EXPECT_EQ(shut.app->mode_text, "putting");
}

TEST_F(FrameLoop, ShotRepliesRequestedBeforeAClearAreDropped) {
  socket_events = {text_event(records::UiLocal{"hub", records::ClearShotHistoryEvent{}})};
  step(1.0);  // sends the shots request (generation 0), then applies the clear
  EXPECT_EQ(app->reply_floor, 1u);
  http->answer("GET /api/shots", 200, shots_body({"OLD"}));
  http->answer("GET /api/blocks", 200, R"({"session":3,"blocks":[]})");
  step(1.1);
  EXPECT_TRUE(app->rows.empty());
  EXPECT_EQ(app->groups.session, 0u);

  app->refetch_shots = true;
  step(1.2);  // asks again, stamped with the new generation
  http->answer("GET /api/shots", 200, shots_body({"NEW"}));
  auto version = app->shots_version;
  step(1.3);
  ASSERT_EQ(app->rows.size(), 1u);
  EXPECT_EQ(app->rows[0].shot_id, "NEW");
  EXPECT_EQ(app->shots_version, version + 1);
}

TEST_F(FrameLoop, ASettingsReplyRegroupsTheShotList) {
  records::BlocksResponse blocks;
  blocks.session = 1;
  records::BlockInfo block;
  block.id = "a";
  block.number = 1;
  block.session = 1;
  block.shots = 1;
  blocks.blocks.push_back(block);
  http->set("GET /api/blocks", 200, json(blocks));
  records::ShotData shot;
  shot.shot_id = "s1";
  shot.card = "mevo.0";
  shot.block = "a";
  shot.launch = records::Launch{};
  http->set("GET /api/shots", 200, json(std::vector<records::ShotData>{shot}));
  step(1.0);
  step(1.1);
  ASSERT_EQ(app->rows.size(), 1u);
  ASSERT_EQ(shown_list_items(*app, app->filter()).size(), 2u);  // the set's header and its shot

  config::BrivaneConfig doc;
  doc.shot_grouping = ShotGrouping::None;
  app->fetch_settings();
  http->answer("GET /api/settings", 200, json(doc));
  step(1.2);
  ASSERT_EQ(app->groups.grouping, ShotGrouping::None);
  const auto& items = shown_list_items(*app, app->filter());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, ItemKind::Entry);
}

// A change saved on another screen reaches this one whatever page it shows:
// the hub's outcome brings the settings again at once (units, cameras,
// cards), while a card the user is editing keeps its draft.
TEST_F(FrameLoop, AnotherScreensSaveIsFetchedOnEveryPageAndLeavesDraftsAlone) {
  config::BrivaneConfig doc;
  doc.mevo["0"].name = "Range Mevo";
  http->answer("GET /api/settings", 200, json(doc));
  step(1.0);
  ASSERT_TRUE(app->form.loaded());
  ASSERT_EQ(app->page, Page::Shots);
  app->form.entries.at(0).set_edited(true);
  app->form.entries.at(0).device()->name = "Bay 2";

  // The other screen saves: metric, a camera, the Mevo renamed.
  local("hub", records::ConfigOutcomeEvent{});
  step(1.1);
  ASSERT_EQ(http->count("GET /api/settings"), 2u);
  step(1.2);
  EXPECT_EQ(http->count("GET /api/settings"), 2u);  // once per change
  doc.default_units = config::UnitSystem::Metric;
  doc.camera["0"].name = "Face on";
  doc.mevo["0"].name = "Mevo";
  http->answer("GET /api/settings", 200, json(doc));
  step(1.3);
  EXPECT_TRUE(app->unit_metric());
  EXPECT_EQ(net::export_url("csv", app->unit_metric()), base_url() + "/api/shots/export?format=csv&units=metric");
  EXPECT_EQ(app->form.saved_cameras(), std::vector<std::string>{"camera.0"});
  const auto mevo = app->form.position("mevo.0");
  ASSERT_TRUE(mevo);
  EXPECT_TRUE(app->form.entries[*mevo].edited());
  EXPECT_EQ(app->form.entries[*mevo].name(), "Bay 2");
  EXPECT_EQ(app->form.saved()->mevo.at("0").name, "Mevo");

  // An outcome that comes while a fetch is out asks again once that one is
  // answered: its answer may predate the change.
  local("hub", records::ConfigOutcomeEvent{});
  step(1.4);
  local("hub", records::ConfigOutcomeEvent{});
  step(1.5);
  EXPECT_EQ(http->count("GET /api/settings"), 3u);
  http->answer("GET /api/settings", 200, json(doc));
  step(1.6);
  EXPECT_EQ(http->count("GET /api/settings"), 4u);
  http->answer("GET /api/settings", 200, json(doc));
  step(1.7);
  EXPECT_EQ(http->count("GET /api/settings"), 4u);
}

// A burst of outcomes (every save on every screen brings one) costs one
// fetch out and at most one more after it, whether the outcomes come in one
// frame or in many.
TEST_F(FrameLoop, ABurstOfOutcomesCoalescesIntoOneFetchOutAndOneMore) {
  config::BrivaneConfig doc;
  http->answer("GET /api/settings", 200, json(doc));
  step(1.0);
  ASSERT_TRUE(app->form.loaded());
  for (int i = 0; i < 50; ++i) {
    local("hub", records::ConfigOutcomeEvent{});
    if (i % 5 == 4) step(1.0 + 0.01 * i);
  }
  step(1.5);
  EXPECT_EQ(http->count("GET /api/settings"), 2u);
  doc.default_units = config::UnitSystem::Metric;
  http->answer("GET /api/settings", 200, json(doc));
  step(1.6);
  EXPECT_TRUE(app->unit_metric());
  EXPECT_EQ(http->count("GET /api/settings"), 3u);
  http->answer("GET /api/settings", 200, json(doc));
  step(1.7);
  step(5.0);
  EXPECT_EQ(http->count("GET /api/settings"), 3u);
  EXPECT_FALSE(std::ranges::any_of(http->held, [](const TableHttp::Held& h) {
    return TableHttp::key_of(h.request) == "GET /api/settings";
  }));
  EXPECT_FALSE(app->form.reload_wanted);
}

// Settings replies apply in the order they were asked: a fetch given up on
// (out past the retry time) that answers after the newer one never
// overwrites it, nor does a fetch sent before a save that answers after it.
TEST_F(FrameLoop, ALateReplyToAnOlderFetchNeverOverwritesANewerOne) {
  config::BrivaneConfig old_doc;
  config::BrivaneConfig new_doc;
  new_doc.default_units = config::UnitSystem::Metric;
  step(1.0);
  step(3.0);  // the first fetch is out past the retry time: asked again
  ASSERT_EQ(http->count("GET /api/settings"), 2u);
  const auto at = std::ranges::find_if(
      http->held, [](const TableHttp::Held& h) { return TableHttp::key_of(h.request) == "GET /api/settings"; });
  ASSERT_NE(at, http->held.end());
  auto first = std::move(*at);
  http->held.erase(at);
  http->answer("GET /api/settings", 200, json(new_doc));
  step(3.1);
  ASSERT_TRUE(app->unit_metric());
  first.done(HttpResponse{200, "OK", {}, json(old_doc)});
  step(3.2);
  EXPECT_TRUE(app->unit_metric());

  // A save of the general cards: the fetch out when it ends brings what the
  // hub had before it, and is not taken; the fetch after the save is.
  local("hub", records::ConfigOutcomeEvent{});
  step(3.3);
  ASSERT_EQ(http->count("GET /api/settings"), 3u);
  app->form.replay.keep_shots = "30";
  app->form.general_dirty = true;
  post_save(*app, SaveTarget::global());
  http->answer("POST /api/settings", 200, json(records::PostSettingsResponse{}));
  step(3.4);
  EXPECT_EQ(app->form.saved()->replay.keep_shots, 30u);
  http->answer("GET /api/settings", 200, json(new_doc));  // asked before the save
  step(3.5);
  EXPECT_EQ(app->form.saved()->replay.keep_shots, 30u);
  EXPECT_EQ(app->form.replay.keep_shots, "30");
  ASSERT_EQ(http->count("GET /api/settings"), 4u);
  auto saved = new_doc;
  saved.replay.keep_shots = 30;
  saved.simulation.temperature_c = 12;  // another screen's save meanwhile
  http->answer("GET /api/settings", 200, json(saved));
  step(3.6);
  EXPECT_EQ(app->form.saved()->simulation.temperature_c, 12);
  EXPECT_EQ(app->form.saved()->replay.keep_shots, 30u);
}

// A save made on settings another screen has changed since: the hub
// refuses it (409, its version beside it); the form fetches the settings
// again, builds the save again on them and resends it, keeping the other
// screen's change. Refused too often, the save fails with a clear message.
TEST_F(FrameLoop, AStaleSaveIsBuiltAgainOnTheFreshSettingsAndResent) {
  const auto tag = [](int v) { return Headers{{"ETag", "\"" + std::to_string(v) + "\""}}; };
  const auto if_match = [&](const std::string& key) {
    const auto* r = http->last(key);
    if (r == nullptr) return std::string();
    for (const auto& [name, value] : r->headers) {
      if (name == "If-Match") return value;
    }
    return std::string();
  };
  const auto posted = [&] {
    auto doc = config::BrivaneConfig::from_json(http->last("POST /api/settings")->body, config::JsonReading::Untracked);
    EXPECT_TRUE(doc);
    return doc.value_or(config::BrivaneConfig{});
  };
  const std::string stale_body = R"({"error":"the settings changed since they were read"})";
  config::BrivaneConfig doc;
  http->answer("GET /api/settings", 200, json(doc), tag(5));
  step(1.0);
  ASSERT_EQ(app->form.saved_version(), 5u);

  // This screen's draft, saved just after another screen's save, before
  // its refetch: made on version 5.
  app->form.replay.keep_shots = "30";
  app->form.general_dirty = true;
  post_save(*app, SaveTarget::global());
  ASSERT_EQ(http->count("POST /api/settings"), 1u);
  EXPECT_EQ(if_match("POST /api/settings"), "\"5\"");
  const auto gets = http->count("GET /api/settings");
  http->answer("POST /api/settings", 409, stale_body, tag(6));
  step(1.1);
  EXPECT_TRUE(app->form.saving());
  EXPECT_FALSE(app->form.save_failure);
  ASSERT_EQ(http->count("GET /api/settings"), gets + 1);
  EXPECT_EQ(http->count("POST /api/settings"), 1u);  // not before the settings come

  auto theirs = doc;
  theirs.body_tracking.min_score = 0.5;  // the other screen's saved change
  http->answer("GET /api/settings", 200, json(theirs), tag(6));
  step(1.2);
  ASSERT_EQ(http->count("POST /api/settings"), 2u);
  EXPECT_EQ(if_match("POST /api/settings"), "\"6\"");
  EXPECT_EQ(posted().replay.keep_shots, 30u);
  EXPECT_EQ(posted().body_tracking.min_score, 0.5);
  http->answer("POST /api/settings", 200, json(records::PostSettingsResponse{}));
  step(1.3);
  EXPECT_FALSE(app->form.saving());
  EXPECT_FALSE(app->form.save_failure);
  EXPECT_EQ(app->form.saved()->body_tracking.min_score, 0.5);
  EXPECT_EQ(app->form.saved()->replay.keep_shots, 30u);

  // Refused every time: resent a few times, then failed, the edit kept.
  http->answer("GET /api/settings", 200, json(theirs), tag(7));  // the refetch after the save
  step(1.4);
  app->form.replay.keep_shots = "40";
  app->form.general_dirty = true;
  post_save(*app, SaveTarget::global());
  for (unsigned i = 0; i < kStaleSaveRetries; ++i) {
    http->answer("POST /api/settings", 409, stale_body, tag(8 + static_cast<int>(i)));
    step(1.5 + 0.1 * i);
    http->answer("GET /api/settings", 200, json(theirs), tag(8 + static_cast<int>(i)));
    step(1.55 + 0.1 * i);
  }
  EXPECT_EQ(http->count("POST /api/settings"), 3u + kStaleSaveRetries);
  http->answer("POST /api/settings", 409, stale_body, tag(20));
  step(2.0);
  EXPECT_FALSE(app->form.saving());
  ASSERT_TRUE(app->form.save_failure);
  EXPECT_EQ(app->form.save_failure->message, kStaleSaveFailure);
  EXPECT_TRUE(app->form.general_dirty);
  EXPECT_EQ(app->form.replay.keep_shots, "40");

  // An address clash is a 409 too, but no stale save: it fails at once.
  app->form.save_failure.reset();
  post_save(*app, SaveTarget::global());
  const auto posts = http->count("POST /api/settings");
  http->answer("POST /api/settings", 409, R"({"error":"the Mevo card already uses 127.0.0.1:5100"})");
  step(2.1);
  EXPECT_FALSE(app->form.saving());
  ASSERT_TRUE(app->form.save_failure);
  EXPECT_EQ(app->form.save_failure->message, "409 the Mevo card already uses 127.0.0.1:5100");
  EXPECT_EQ(http->count("POST /api/settings"), posts);
}

// Settings that never came are asked for again every 2 s on any page.
TEST_F(FrameLoop, UnansweredSettingsAreAskedAgainOnEveryPage) {
  step(1.0);
  step(2.9);
  EXPECT_EQ(http->count("GET /api/settings"), 1u);
  step(3.0);
  EXPECT_EQ(http->count("GET /api/settings"), 2u);
  http->answer("GET /api/settings", 200, json(config::BrivaneConfig{}));
  step(6.0);
  EXPECT_EQ(http->count("GET /api/settings"), 2u);
}

TEST_F(FrameLoop, TheWizardWaitsForTheStatusAndOnlyForAnEmptyDocument) {
  http->answer("GET /api/settings", 200, json(config::BrivaneConfig{}));
  step(1.0);
  EXPECT_TRUE(app->settings_seen);
  EXPECT_FALSE(app->has_cards);
  EXPECT_EQ(frame::page_kind(*app), PageKind::Empty);
  http->answer("GET /api/status", 200, json(records::StatusResponse{}));
  step(1.1);
  EXPECT_EQ(frame::page_kind(*app), PageKind::Wizard);

  // A document whose only card is turned off still has a card.
  AppHarness other;
  config::BrivaneConfig doc;
  doc.mevo["0"].enabled = false;
  other.http->answer("GET /api/settings", 200, json(doc));
  other.step(1.0);
  EXPECT_TRUE(other.app->has_cards);
  EXPECT_NE(frame::page_kind(*other.app), PageKind::Wizard);
}

TEST_F(FrameLoop, TheWizardSavesTheWholeDocumentOnce) {
  http->answer("GET /api/settings", 200, json(config::BrivaneConfig{}));
  step(1.0);
  frame::apply_wizard(*app, {{"mevo", "Mevo WiFi", "192.168.2.1:5100"},
                             {"openconnect_client", "Muni Golf", "127.0.0.1:9210"},
                             {"mevo", "", ""}});
  frame::apply_wizard(*app, {{"mevo", "", ""}});  // a save is in flight
  ASSERT_EQ(http->count("POST /api/settings"), 1u);
  const auto& post = http->held.back().request;
  EXPECT_EQ(post.url, base_url() + "/api/settings");
  auto doc = config::BrivaneConfig::from_json(post.body, config::JsonReading::Untracked);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->mevo.size(), 2u);
  ASSERT_EQ(doc->openconnect_client.size(), 1u);
  // Each entry is its kind's new section with the preset's name and address.
  EXPECT_EQ(doc->mevo.at("0").name, "Mevo WiFi");
  EXPECT_EQ(doc->mevo.at("0").driver.address, "192.168.2.1:5100");
  EXPECT_EQ(doc->mevo.at("1").name, config::devices::MevoSection::new_section().name);
  EXPECT_EQ(doc->openconnect_client.begin()->second.name, "Muni Golf");
  EXPECT_EQ(doc->openconnect_client.begin()->second.driver.address, "127.0.0.1:9210");
  EXPECT_TRUE(app->form.entries.empty());  // the form keeps its own entries
  EXPECT_TRUE(app->wizard_saving);

  http->answer("POST /api/settings", 400, R"({"error":"bad address"})");
  step(1.1);
  EXPECT_FALSE(app->wizard_saving);
  EXPECT_EQ(app->wizard_error, "400 bad address");
  EXPECT_FALSE(app->has_cards);

  frame::apply_wizard(*app, {{"mevo", "", ""}});
  http->answer("POST /api/settings", 200, R"({"restarted":[],"stopped":[],"golfers":[]})");
  step(1.2);
  EXPECT_TRUE(app->has_cards);
  EXPECT_FALSE(app->wizard_error);
  EXPECT_EQ(http->count("GET /api/status"), 2u);  // asked again in the same frame
  EXPECT_FALSE(app->form.locked());
}

TEST_F(FrameLoop, ConfirmedRemovalPostsTheEntrysScopedSave) {
  config::BrivaneConfig doc;
  doc.mevo["0"];
  doc.mevo["1"];
  http->answer("GET /api/settings", 200, json(doc));
  step(1.0);
  app->pending_removal = PendingRemoval{"mevo.9", "Gone"};
  frame::answer_removal(*app, true);  // no such entry: nothing posted
  app->pending_removal = PendingRemoval{"mevo.1", "Mevo"};
  frame::answer_removal(*app, false);
  EXPECT_EQ(http->count("POST /api/settings"), 0u);
  EXPECT_FALSE(app->pending_removal);
  app->pending_removal = PendingRemoval{"mevo.1", "Mevo"};
  frame::answer_removal(*app, true);
  ASSERT_EQ(http->count("POST /api/settings"), 1u);
  EXPECT_EQ(http->held.back().request.url, base_url() + "/api/settings?scope=mevo.1");
  auto posted = config::BrivaneConfig::from_json(http->held.back().request.body, config::JsonReading::Untracked);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->mevo.size(), 1u);
  EXPECT_TRUE(app->form.locked());  // while the save is in flight

  // A refused removal leaves the card listed and the form unlocked, with the
  // hub's error for the card; it can be removed again.
  http->answer("POST /api/settings", 400, R"({"error":"in use"})");
  step(1.1);
  EXPECT_FALSE(app->form.saving());
  EXPECT_FALSE(app->form.locked());
  ASSERT_TRUE(app->form.position("mevo.1"));
  ASSERT_TRUE(app->form.save_failure);
  EXPECT_EQ(app->form.save_failure->target, SaveTarget::remove("mevo.1"));
  EXPECT_EQ(app->form.save_failure->message, "400 in use");
  EXPECT_EQ(app->form.saved()->mevo.size(), 2u);
  app->pending_removal = PendingRemoval{"mevo.1", "Mevo"};
  frame::answer_removal(*app, true);
  EXPECT_EQ(http->count("POST /api/settings"), 2u);
  EXPECT_FALSE(app->form.save_failure);
}

TEST_F(FrameLoop, ReconnectRepliesAreBookedAndTimedOut) {
  app->reconnects.requested("mevo.0");
  app->reconnects.requested("r10.0");
  app->hub->post_reconnect("mevo.0");
  app->hub->post_reconnect("r10.0");
  http->answer("POST /api/actors/mevo.0/reconnect", 200, "");
  http->answer("POST /api/actors/r10.0/reconnect", 409, R"({"error":"busy"})");
  step(10.0);
  EXPECT_EQ(app->reconnects.since.at("mevo.0"), 10000u);
  EXPECT_EQ(app->reconnects.errors.at("r10.0"), "busy");
  step(10.0 + kReconnectTimeoutMs / 1000.0);
  EXPECT_FALSE(app->reconnects.pending.contains("mevo.0"));
  EXPECT_EQ(app->reconnects.errors.at("mevo.0"), "the reconnect has not finished");
}

TEST_F(FrameLoop, PicksChangeTheTurnTheViewAndTheAutoChip) {
  step(1.0);
  app->follow_turns = false;
  app->golfer_list.known = {{"brivane.a", "Ann", false}, {"brivane.b", "Bob", false}};
  Picks picks;
  picks.mode = 2;
  picks.club = Club::Putter;
  picks.golfer = "brivane.b";
  picks.chip = 25;
  picks.open_golfer_settings = true;
  frame::apply_picks(*app, picks);
  EXPECT_EQ(app->mode_text, "putting");
  EXPECT_EQ(app->club, Club::Putter);
  EXPECT_EQ(app->view_golfer, "brivane.b");  // viewed locally, not selected
  EXPECT_TRUE(app->auto_chip_busy);
  EXPECT_EQ(app->auto_chip_target, 25u);
  EXPECT_EQ(http->held.back().request.body, R"({"yards":25})");
  EXPECT_EQ(app->page, Page::Settings);
  EXPECT_EQ(app->settings_nav.selected, 4);

  // With one known golfer (past golfers do not count) a golfer pick is a
  // selection, not a local view.
  app->view_golfer.reset();
  app->golfer_list.known.resize(1);
  app->golfer_list.past = {{"Pat", "peer.5"}, {"No golfer", std::nullopt}};
  Picks one;
  one.golfer = "brivane.a";
  frame::apply_picks(*app, one);
  EXPECT_FALSE(app->view_golfer);

  // Following turns, a past golfer pick keeps the pick for the group command.
  app->follow_turns = true;
  app->groups.up = "brivane.a";
  Picks past;
  past.view = std::optional<std::string>{};
  frame::apply_picks(*app, past);
  ASSERT_TRUE(app->pending_view);
  EXPECT_EQ(app->pending_view->want, std::nullopt);
  EXPECT_EQ(app->pending_view->up_key, "brivane.a");
  EXPECT_FALSE(app->view_golfer);
  EXPECT_TRUE(std::holds_alternative<NoGolfer>(app->groups.view));

  http->answer("POST /api/auto-chip", 500, "");
  step(1.1);
  EXPECT_FALSE(app->auto_chip_busy);
  EXPECT_EQ(app->auto_chip_error, "500 Bad Request");
}

TEST_F(FrameLoop, AModePickGoesToTheHubAsAGolferSelection) {
  TestWsServer server({});
  auto sent = server.received.get_future();
  app->connect = [&] { return open_socket(server.url()); };
  step(1.0);
  ASSERT_TRUE(app->socket_open);
  Picks picks;
  picks.mode = 1;
  frame::apply_picks(*app, picks);
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto text = sent.get();
  EXPECT_NE(text.find("\"golfer.select\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"mode\":\"chipping\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"from\":\"ui\""), std::string::npos) << text;
}

TEST_F(FrameLoop, TheToastFadesAndGoes) {
  struct Case {
    double at;
    std::optional<float> opacity;
    double repaint;
  };
  const Case cases[] = {{10.0, 1.0f, 2.5}, {12.0, 1.0f, 0.5}, {12.65, 0.5f, 0.0}, {12.8, std::nullopt, 0}};
  app->toast = Toast{"Saved", 10.0};
  for (const auto& c : cases) {
    auto shown = frame::toast_state(*app, c.at);
    ASSERT_EQ(shown.has_value(), c.opacity.has_value()) << c.at;
    if (!shown) continue;
    EXPECT_NEAR(shown->opacity, *c.opacity, 1e-5) << c.at;
    EXPECT_NEAR(shown->repaint_after_s, c.repaint, 1e-9) << c.at;
  }
  EXPECT_FALSE(app->toast);
}

TEST(FrameLoopClips, CardClipsStayOnlyWhileTheShotsPageShowsTheCards) {
  struct Case {
    const char* name;
    Page page;
    bool cards_view;
    bool kept;
  };
  const Case cases[] = {{"cards", Page::Shots, true, true},
                        {"table", Page::Shots, false, false},
                        {"another page", Page::Log, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.step(1.0);
    h.app->page = c.page;
    h.app->cards_view = c.cards_view;
    h.app->card_clips.emplace("camera.0", CardClip::make(7, "s1", "camera.0", 2));
    h.step(1.1);
    EXPECT_EQ(h.app->card_clips.size(), c.kept ? 1u : 0u);
  }
}

TEST_F(FrameLoop, LiveViewsFollowTheWantedCameras) {
  config::BrivaneConfig doc;
  doc.camera["0"];
  doc.camera["1"];
  doc.camera["2"].enabled = false;
  start_with_cameras(doc);
  app->live_asked = {"camera.1", "camera.2"};
  step(1.2);
  ASSERT_EQ(app->live_views.size(), 1u);
  EXPECT_EQ(app->live_views.at("camera.1").token, 1u);
  EXPECT_TRUE(app->live_asked.empty());
  // A view that a page asked for (a camera card showing its picture) gets
  // its frames, one request at a time, without the live pane.
  EXPECT_EQ(http->count("GET /api/cameras/camera.1/live"), 1u);
  app->live_asked = {"camera.1"};
  step(1.25);
  EXPECT_EQ(http->count("GET /api/cameras/camera.1/live"), 1u);  // still in flight

  app->pane = Pane::Cameras;  // no shot focused: the pane goes live
  step(1.3);
  EXPECT_TRUE(app->cameras_live);
  step(1.4);
  EXPECT_EQ(app->live_views.size(), 2u);
  EXPECT_EQ(app->live_views.at("camera.1").token, 1u);
  EXPECT_EQ(app->live_views.at("camera.0").token, 2u);
  frame::begin(*app, {1.5, true});
  EXPECT_TRUE(app->live_views.empty());
}

}  // namespace
}  // namespace brivane::ui::testing
