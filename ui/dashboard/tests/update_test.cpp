/*
 * Runs the dashboard's whole frame on a simulated 1280 x 800 display and checks what it sends to
 * the hub and what it shows. The hub is played by an HTTP client that holds requests until a test
 * answers them, and by a preloaded socket receiver. A test sets replies or application state, runs
 * frames, then looks at the recorded items, windows, colours, repaint requests and sent lines. The
 * frame callback works on the fixture's live application, so state written between frames shows in
 * the next one. After an answer the tests run at least one frame before they look at its effect.
 */
#include "brivane/dashboard/update.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/dialogs.hpp"
#include "brivane/dashboard/topbar.hpp"
#include "brivane/gui/item_driver.hpp"
#include "brivane/gui/keys.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/testing/ports.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/base_url.hpp"
#include "brivane/ui/http.hpp"
#include "brivane/ui/net.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/shots/cameras_pane.hpp"
#include "brivane/ui/ws.hpp"
#include "skelder/codec.hpp"

namespace brivane::dashboard {
namespace {

using namespace std::chrono_literals;
using ui::net::HttpCallback;
using ui::net::HttpRequest;
using ui::net::HttpResponse;
using ui::net::WsEvent;
using ui::net::WsHandles;
using ui::net::WsReceiver;
namespace theme = gui::theme;

// Holds every request until the test answers it.
class HeldHttp : public ui::net::HttpClient {
 public:
  // A request with its callback, kept together so that it can be completed long after fetch has
  // returned.
  struct Held {
    HttpRequest request;
    HttpCallback done;
  };
  std::vector<Held> held;
  // Answering shrinks the held list but never this one, so it keeps the full order and count of
  // requests.
  std::vector<std::string> sent;  // "METHOD /path?query"

  void fetch(HttpRequest request, HttpCallback done) override {
    // Recorded before the next statement moves the request away, as its URL could not be relied on
    // afterwards. The base URL is cut off, leaving for example "GET /api/status".
    sent.push_back(request.method + " " + request.url.substr(ui::net::base_url().size()));
    held.push_back(Held{std::move(request), std::move(done)});
  }
  // Answers the oldest held request to "METHOD /path" (query left out).
  void answer(const std::string& key, unsigned status, std::string body) {
    // The oldest entry comes first, so of two requests with the same key the later one stays held
    // for a second answer.
    for (auto it = held.begin(); it != held.end(); ++it) {
      std::string path = it->request.url.substr(ui::net::base_url().size());
      // Without a '?' find returns npos and substr keeps the whole path. With one,
      // "/api/shots?limit=1000" is compared as "/api/shots".
      if (it->request.method + " " + path.substr(0, path.find('?')) != key) continue;
      // The callback is taken out and its entry erased before the call: a callback that sends a
      // new request appends to the list, which would invalidate the iterator.
      auto done = std::move(it->done);
      held.erase(it);
      done(HttpResponse{status, status < 400 ? "OK" : "Bad Request", {}, std::move(body)});
      return;
    }
    // This marks the test as failed but lets it run on, with no callback called.
    ADD_FAILURE() << "no held request " << key;
  }
};

template <class T>
std::string json(const T& v) {
  return skelder::json::to_json(v);
}

// With a card the reply reports one connected device, mevo.0; without one it is the default reply
// with no card added, as from a hub that runs no device.
std::string status_body(bool with_card) {
  records::StatusResponse s;
  if (with_card) {
    records::ActorStatusResponse r;
    r.name = "Mevo";
    r.status = records::ActorStatus::Connected;
    r.state = records::ConnectionState::Connected;
    s.cards["mevo.0"] = r;
  }
  return json(s);
}

// The application is declared last and so destroyed first, while the HTTP client, the flag and the
// driver that its callbacks may reach still exist.
struct Update : ::testing::Test {
  std::shared_ptr<HeldHttp> http = std::make_shared<HeldHttp>();
  // Read whenever the application asks for a socket, not when it is built, so a test that clears
  // it before the first frame starts without a connection.
  bool connect_ok = true;
  gui::ItemDriver d{{1280, 800}};
  std::unique_ptr<ui::BrivaneApp> app;

  Update() {
    d.set_bare(true);
    auto hub = std::make_shared<ui::net::HubApi>(http, ui::net::new_pending(), [] {});
    app = start(hub, ui::prefs::PrefsFile(std::nullopt), [this]() -> std::optional<WsHandles> {
      if (!connect_ok) return std::nullopt;
      // Only the sender of this socket is used. Its receiver is replaced by an empty preloaded
      // one, so nothing the local connection reports reaches the application and the socket counts
      // as open until a test supplies a Closed event.
      auto idle = ui::net::start_ws("ws://127.0.0.1:" + std::to_string(brivane::testing::refused_port()) + "/api/ws");
      return WsHandles{std::move(idle->sender), WsReceiver::preloaded({})};
    });
    d.set_ui([this] { update(*app, d.platform()); });
  }

  bool shows(std::string_view label) const { return d.find(label) != nullptr; }
  ImGuiWindow* window(const char* name) const { return ImGui::FindWindowByName(name); }
  // The fill of the window's first vertex (its background).
  ImU32 background_of(const char* name) const {
    // ImGui gives each window's draw list its owner's name. A window that drew nothing yields 0,
    // fully transparent, which cannot equal an opaque theme colour.
    for (int i = 0; i < d.draw_data()->CmdListsCount; ++i) {
      const ImDrawList* list = d.draw_data()->CmdLists[i];
      if (std::string_view(list->_OwnerName) == name && list->VtxBuffer.Size > 0) return list->VtxBuffer[0].col;
    }
    return 0;
  }
};

TEST_F(Update, TheFirstFrameAsksForStatusShotsAndBlocksAfterTheSettings) {
  // The settings request leaves while the application is being built, before any frame has run.
  EXPECT_EQ(http->sent, std::vector<std::string>{"GET /api/settings"});
  d.frame();
  EXPECT_EQ(http->sent, (std::vector<std::string>{"GET /api/settings", "GET /api/status",
                                                  "GET /api/shots?limit=1000", "GET /api/blocks"}));
  // At least ten frames a second, also when nothing moves.
  ASSERT_FALSE(d.platform().repaints.empty());
  // The shortest wait decides when the next frame comes. The assertion above is needed because
  // min_element of an empty list returns its end, which must not be dereferenced.
  EXPECT_LE(*std::min_element(d.platform().repaints.begin(), d.platform().repaints.end()), 100ms);
  // The replies are still outstanding here, and further frames must not ask again.
  d.frames(2);
  EXPECT_EQ(http->sent.size(), 4u);
}

TEST_F(Update, AnOpenSocketShowsTheTopBarAndItsCloseShowsDisconnected) {
  d.frame();
  ASSERT_TRUE(app->socket_open);
  EXPECT_TRUE(shows("nav:shots"));
  EXPECT_FALSE(shows("DISCONNECTED"));
  EXPECT_TRUE(d.drew_colour(theme::PANEL, ImRect(0, 0, 1280, kBarHeight)));
  EXPECT_EQ(window("##page")->Pos.y, kBarHeight);

  // Swapping the receiver plays a hub that closes the connection; the frames that follow read the
  // event.
  app->ws_rx = WsReceiver::preloaded({{WsEvent::Kind::Closed, ""}});
  d.frames(2);
  EXPECT_FALSE(shows("nav:shots"));
  const gui::RecordedItem* label = d.find("DISCONNECTED");
  ASSERT_NE(label, nullptr);
  EXPECT_NEAR(label->centre().x, 640, 1);
  EXPECT_NEAR(label->centre().y, 400, 1);
  EXPECT_TRUE(d.drew_colour(theme::TEXT_FAINT, label->rect));
  EXPECT_EQ(background_of("##page"), theme::BACKGROUND);
}

TEST_F(Update, WithoutTheSocketAStatusReplyWithCardRowsBringsTheMainPage) {
  // Cleared before the first frame, so the page can only come from the HTTP reply.
  connect_ok = false;
  d.frame();
  EXPECT_TRUE(shows("DISCONNECTED"));
  http->answer("GET /api/status", 200, status_body(true));
  d.frame();
  EXPECT_FALSE(shows("DISCONNECTED"));
  for (const char* tab : {"nav:shots", "nav:cameras", "nav:settings", "nav:log"}) EXPECT_TRUE(shows(tab)) << tab;
  // The page sits below the bar, inside its margin of 14: the shot list's
  // heading 6 in from the panel's edge, in the row's lower 34.
  const gui::RecordedItem* heading = d.find("SHOTS");
  ASSERT_NE(heading, nullptr);
  EXPECT_EQ(heading->rect.Min.x, 14 + 6);
  // The row starts at the margin, and its lower 34 points run from 4 to 38 below that.
  EXPECT_GT(heading->rect.Min.y, kBarHeight + 14 + 4);
  EXPECT_LT(heading->rect.Max.y, kBarHeight + 14 + 38);

  // Ctrl+Plus zooms: the platform takes the new factor, the frame is laid out again.
  d.press_key(gui::keys::kEqual, {.ctrl = true, .shift = true});
  // Plus is shift with the equals key. One step up multiplies the factor of 1 by 1.1.
  EXPECT_EQ(app->zoom_step, 1);
  ASSERT_FALSE(d.platform().zoom_sets.empty());
  EXPECT_NEAR(d.platform().zoom_sets.back(), 1.1f, 1e-4);
}

TEST_F(Update, TheBarsPicksApplyInTheirFrameAndANarrowWindowStacksTheTabRow) {
  config::BrivaneConfig doc;
  // The subscript alone inserts a default section, which is enough for the document to have a
  // device.
  doc.mevo["0"];
  http->answer("GET /api/settings", 200, json(doc));
  d.frame();
  ASSERT_TRUE(d.click("shot-type"));
  d.frames(2);
  ASSERT_TRUE(d.click("Putt"));
  // No further frame is run between the click and this check.
  EXPECT_EQ(app->mode_text, "putting");

  d.set_display_size({500, 900});
  d.frames(3);
  EXPECT_TRUE(app->narrow);
  // In a narrow window the tabs move to a row of their own, which pushes the page down by that
  // row's height.
  EXPECT_EQ(window("##page")->Pos.y, kBarHeight + kNarrowRowHeight);
  ASSERT_TRUE(shows("nav:shots"));
  EXPECT_EQ(d.find("nav:shots")->window, "##tab_row");
}

// On a touch screen zoomed below 1 (a 768 x 1024 tablet's 0.8) a touch
// target is taller than the bar's 40-point tabs and buttons: they grow to
// it, and so does the bar, the page beginning at its new bottom.
TEST_F(Update, OnATouchScreenTheBarGrowsWithItsTouchSizedTabsAndButtons) {
  // Sizes are in points: at a zoom of 0.8 the 768 x 1024 screen measures 960 x 1280 points, and a
  // target of fixed pixel size takes 1.25 times as many points.
  d.platform().zoom_factor = 0.8f;
  d.set_display_size({768 / 0.8f, 1024 / 0.8f});
  gui::note_touch_screen();
  d.frames(3);
  const float target = gui::kTouchTargetPx / 0.8f;
  const float bar = window("##page")->Pos.y;
  EXPECT_EQ(bar, target + 12);
  // Counted so that the loop cannot pass merely because no control matched.
  int buttons = 0;
  for (const auto& item : d.items()) {
    if (item.window != "##top_bar" || !item.control) continue;
    ++buttons;
    EXPECT_GE(item.rect.GetHeight(), target) << item.label;
    EXPECT_GE(item.rect.Min.y, 0) << item.label;
    EXPECT_LE(item.rect.Max.y, bar) << item.label;
  }
  EXPECT_GE(buttons, 4);
}

TEST_F(Update, ReplayViewsKeepFewerTexturesUnder800PointsWide) {
  records::ShotVideo clip;
  clip.camera = "camera.0";
  ui::ShotRow row;
  row.shot_id = "s1";
  row.video.push_back(clip);
  app->rows.push_back(row);
  app->rows_changed();
  const struct {
    float width;
    std::size_t kept;
  } cases[] = {{500, 8}, {799, 8}, {800, 32}, {1280, 32}};
  for (const auto& c : cases) {
    // The frame takes in the new width first. Each case then opens the replay anew, and 799 and
    // 800 pin the exact boundary.
    d.set_display_size({c.width, 900});
    d.frame();
    ui::shots::open_replay(*app, 0);
    ASSERT_TRUE(app->replay);
    EXPECT_EQ(app->replay->textures.capacity(), c.kept) << c.width;
  }
}

TEST_F(Update, TheWizardWaitsForTheStatusReplyOfADocumentWithoutCards) {
  connect_ok = false;
  // The document names no device, yet that alone must not bring up the wizard: the hub may still
  // report cards.
  http->answer("GET /api/settings", 200, json(config::BrivaneConfig{}));
  d.frames(2);
  // An empty page until the hub's status is known.
  EXPECT_FALSE(shows("DISCONNECTED"));
  EXPECT_FALSE(shows("Get Started"));
  EXPECT_EQ(background_of("##page"), theme::BACKGROUND);
  http->answer("GET /api/status", 200, status_body(false));
  d.frames(2);
  EXPECT_TRUE(shows("Get Started"));
  EXPECT_FALSE(shows("nav:shots"));
}

TEST_F(Update, TheNoticeFadesOverItsLastThirdOfASecondAndGoes) {
  // Steps of 0.05 s make the notice's age predictable in the checks below.
  d.set_time_step(0.05f);
  d.frame();
  app->toast = ui::Toast{"Following turns: on.", d.time()};
  // Cleared so that only the repaints requested while the notice is up are searched.
  d.platform().repaints.clear();
  d.frame();  // its window lays itself out unseen
  d.frame();
  ASSERT_TRUE(shows("Following turns: on."));
  ImGuiWindow* toast = window("##toast");
  EXPECT_NEAR(toast->Rect().GetCenter().x, 640, 1);
  EXPECT_NEAR(toast->Rect().Max.y, 800 - 24, 1);
  EXPECT_LE(toast->Size.x, 360);
  EXPECT_EQ(background_of("##toast") >> IM_COL32_A_SHIFT, 255u);
  // A repaint when the fade begins, 2.5 s after it was raised.
  EXPECT_NE(std::find_if(d.platform().repaints.begin(), d.platform().repaints.end(),
                         [](auto ms) { return ms > 2300ms && ms <= 2450ms; }),
            d.platform().repaints.end());

  while (d.time() - app->toast->raised_s < 2.6) d.frame();
  // The loop ends about 2.6 to 2.65 s after raising, 0.1 to 0.15 s into a fade of a third of a
  // second. A linear fade then leaves roughly 0.7 to 0.55 of 255, about 178 to 140, well inside
  // both bounds.
  const unsigned alpha = background_of("##toast") >> IM_COL32_A_SHIFT;
  EXPECT_GT(alpha, 60u);
  EXPECT_LT(alpha, 230u);
  EXPECT_EQ(d.platform().repaints.back(), 0ms);  // every frame while it fades
  // Five more steps add 0.25 s and reach at least 2.85 s, past the end at about 2.83 s.
  d.frames(5);
  EXPECT_FALSE(app->toast);
  EXPECT_FALSE(shows("Following turns: on."));

  // A narrow display keeps 24 on each side.
  app->toast = ui::Toast{"A notice that is long enough to be wrapped into more than one line here", d.time()};
  d.set_display_size({300, 700});
  d.frames(3);
  EXPECT_LE(window("##toast")->Size.x, 300 - 48);
}

TEST_F(Update, TheRemovalDialogPostsTheSaveOnConfirmAndDropsItOnEscape) {
  config::BrivaneConfig doc;
  doc.mevo["0"];
  doc.mevo["1"];
  http->answer("GET /api/settings", 200, json(doc));
  d.frame();
  // Setting this state is all it takes to open the dialog.
  app->pending_removal = ui::PendingRemoval{"mevo.1", "Mevo"};
  d.frames(2);
  ASSERT_TRUE(shows("Remove \"Mevo\"?"));
  ImGuiWindow* dialog = window("##removal");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(d.drew_colour(theme::BORDER, dialog->Rect()));
  EXPECT_EQ(background_of("##removal"), theme::PANEL);

  ASSERT_TRUE(d.click("Remove"));
  EXPECT_FALSE(app->pending_removal);
  EXPECT_EQ(http->sent.back(), "POST /api/settings?scope=mevo.1");
  d.frame();
  EXPECT_FALSE(shows("Remove \"Mevo\"?"));

  // Counted before the dialog opens, so any request caused by showing or dismissing it would be
  // noticed.
  const auto posts = http->sent.size();
  app->pending_removal = ui::PendingRemoval{"mevo.0", "Mevo 2"};
  d.frames(2);
  ASSERT_TRUE(shows("Remove \"Mevo 2\"?"));
  d.press_key(gui::keys::kEscape);
  EXPECT_FALSE(app->pending_removal);
  d.frame();
  EXPECT_FALSE(shows("Remove \"Mevo 2\"?"));
  EXPECT_EQ(http->sent.size(), posts);
}

TEST_F(Update, TheModelPromptDownloadsAndAClickOutsideTheAskingPageClosesIt) {
  records::BodyTrackingModels models;
  // The size is in bytes and shown in decimal megabytes: 5,000,000 reads as 5.0 MB, where units of
  // 1,048,576 would give 4.8.
  models.files.push_back(records::ModelFile{"pose.onnx", "Pose model", "example.org", 5'000'000, false});
  app->models = ui::ModelsAsking{models, std::nullopt};
  d.frames(2);
  ASSERT_TRUE(shows("\u2022  Pose model, 5.0 MB, from example.org"));
  ASSERT_TRUE(d.click("Download"));
  EXPECT_TRUE(std::holds_alternative<ui::ModelsDownloading>(app->models));
  EXPECT_EQ(http->sent.back(), "POST /api/body_tracking/models/download");
  d.frames(2);
  EXPECT_TRUE(shows("Cancel"));
  EXPECT_TRUE(shows("0.0 MB / 5.0 MB"));

  app->models = ui::ModelsAsking{models, std::nullopt};
  d.frames(2);
  // This point is in the bottom left corner of the 800-point-high display, outside the prompt.
  d.click_at({5, 795});
  EXPECT_TRUE(std::holds_alternative<ui::ModelsNone>(app->models));
  d.frame();
  EXPECT_FALSE(shows("Download"));
}

TEST_F(Update, TheApiDocumentationWindowOpensAtNineTenthsOfTheScreen) {
  d.frame();
  app->api_docs_open = true;
  d.frames(2);
  ImGuiWindow* docs = window("API Documentation");
  ASSERT_NE(docs, nullptr);
  // Finding a window by name also succeeds for one that is no longer shown, so its being active is
  // checked separately.
  EXPECT_TRUE(docs->Active);
  // Nine tenths of the display are 1152 x 720 points.
  EXPECT_NEAR(docs->Size.x, 1280 * 0.9, 1);
  EXPECT_NEAR(docs->Size.y, 800 * 0.9, 1);
  EXPECT_TRUE(shows("Brivane web API"));
}

}  // namespace
}  // namespace brivane::dashboard
