/*
 * Draws the shot list panel and its clear-history dialog through a test fixture, then checks the
 * recorded items and colours and the app's fields. Panel, dialog and tests share one app object: a
 * click changes a field such as confirm_clear, and a later frame is drawn from it. Rows therefore
 * go in before a frame is drawn, and items are looked up after it. What leaves the app is checked
 * at its exits: opened URLs, counted HTTP posts, and text frames caught by a loopback WebSocket
 * server on its own thread.
 */
#include "brivane/dashboard/shots/list.hpp"

#include <gtest/gtest.h>

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "brivane/config/root.hpp"
#include "brivane/dashboard/shots/export.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/ui/requests.hpp"
#include "brivane/ui/ws.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard::shots {
namespace {

namespace theme = gui::theme;

// A loopback WebSocket peer that keeps the first `count` text frames the
// dashboard sends.
class FrameServer {
 public:
  // Takes one connection. The acceptor is a member and already listens when this body runs, so
  // url() is valid and a client can connect before the thread gets going. A count of 0 would never
  // fulfil the promise, because the size is compared after a frame has been added.
  explicit FrameServer(std::size_t count) {
    thread_ = std::thread([this, count] {
      namespace websocket = boost::beast::websocket;
      // The handlers hold these locals by reference, which works because they run inside run_for
      // below, while the locals are still on this thread's stack. The stream is optional because
      // it can't be built until a socket has been accepted.
      std::optional<websocket::stream<boost::asio::ip::tcp::socket>> ws;
      boost::beast::flat_buffer buffer;
      std::vector<std::string> frames;
      std::function<void()> read_next = [&] {
        ws->async_read(buffer, [&](boost::system::error_code ec, std::size_t) {
          if (ec) return;
          frames.push_back(boost::beast::buffers_to_string(buffer.data()));
          // The buffer appends, so without this the second frame's text would begin with the first
          // frame's.
          buffer.consume(buffer.size());
          // No further read is started once the count is reached. That keeps set_value to a single
          // call; a second one would throw.
          if (frames.size() == count) {
            frames_.set_value(frames);
          } else {
            read_next();
          }
        });
      };
      acceptor_.async_accept([&](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
        if (ec) return;
        ws.emplace(std::move(socket));
        // The WebSocket handshake has to finish before the first read is started.
        ws->async_accept([&](boost::system::error_code ec) {
          if (!ec) read_next();
        });
      });
      // A test that fails early leaves nothing waiting for long.
      io_.run_for(std::chrono::seconds(10));
    });
  }
  // Stopping first makes run_for return early, so the join doesn't wait out the rest of the ten
  // seconds.
  ~FrameServer() {
    io_.stop();
    thread_.join();
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/api/ws"; }
  // May be called once per server: a second get_future on the same promise throws.
  std::future<std::vector<std::string>> frames() { return frames_.get_future(); }

 private:
  boost::asio::io_context io_;
  // Port 0 lets the system pick a free port, which url() reads back from the acceptor.
  boost::asio::ip::tcp::acceptor acceptor_{io_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
  std::promise<std::vector<std::string>> frames_;
  std::thread thread_;
};

// Connects the dashboard's socket to the server and waits until it is open.
bool connect(ui::BrivaneApp& app, const FrameServer& server) {
  auto handles = ui::net::start_ws(server.url());
  if (!handles) return false;
  // 500 rounds of 10 ms give the connection about five seconds. On a timeout the app is left
  // untouched.
  for (int i = 0; i < 500; ++i) {
    while (auto e = handles->receiver.try_next()) {
      if (e->kind != ui::net::WsEvent::Kind::Opened) continue;
      app.ws_tx = handles->sender;
      app.ws_rx = handles->receiver;
      // The Opened event has been taken off the receiver here, so the app won't read it there and
      // the flag is set by hand.
      app.socket_open = true;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The launch is present but holds default values, so the row counts as having launch data without
// any reading of its own.
ui::ShotRow shot(std::uint32_t number, std::string device = "mevo.0") {
  ui::ShotRow r;
  r.key = std::move(device);
  r.shot_number = number;
  r.launch = records::Launch{};
  return r;
}

struct ListPanel : testing::DashFixture {
  ListPanel() { d.set_bare(false); }
  void add(ui::ShotRow row) {
    app->rows.push_back(std::move(row));
    app->rows_changed();
  }
  // The callback keeps its own copies of the two flags because it runs again after this call
  // returns, in the frames drawn for a click or a hover.
  void show(bool table_shown = false, bool portrait = false) {
    draw([this, table_shown, portrait] {
      // The caches and the focus are brought up to date with the rows before the list is drawn
      // from them.
      ui::refresh_shot_caches(*app);
      app->focus.observe(app->rows, app->filter(), d.time());
      ImGui::BeginChild("panel", ImVec2(260, 700));
      render_shot_list(*app, portrait, table_shown, d.time());
      ImGui::EndChild();
      // Drawn after EndChild, so the dialog belongs to the outer window and not to the 260-point
      // panel.
      clear_confirmation(*app, portrait);
    });
  }
  // Loads a fresh document, so every other setting goes back to its default.
  void units(config::UnitSystem system) {
    config::BrivaneConfig doc;
    doc.default_units = system;
    load(doc);
  }
};

TEST_F(ListPanel, SelectingAShotMovesTheFocusAndItsHighlight) {
  app->groups.grouping = ui::ShotGrouping::None;
  for (std::uint32_t n = 1; n <= 3; ++n) add(shot(n));
  show();
  show();
  // Following: the latest card is the focused one, its number in gold.
  EXPECT_TRUE(item("#3").selected);
  EXPECT_FALSE(item("#1").selected);
  EXPECT_TRUE(d.drew_colour(theme::WARN, item("#3").rect));
  EXPECT_FALSE(app->focus.scroll_pending);  // the list consumed the new shot's scroll

  ASSERT_TRUE(d.click("#1"));
  show();
  // Index 0 is shot #1: rows keep the order in which they were added.
  EXPECT_EQ(app->focus.index(app->rows, app->filter()), 0u);
  EXPECT_TRUE(item("#1").selected);
  EXPECT_FALSE(item("#3").selected);
  EXPECT_TRUE(d.drew_colour(theme::ACCENT, item("#1").rect));  // the green outline and bar
  EXPECT_FALSE(d.drew_colour(theme::ACCENT, item("#2").rect));

  // With the table as the body the request is left for the table.
  ASSERT_TRUE(d.click("#2"));
  show(true);
  EXPECT_TRUE(app->focus.scroll_pending);

  // Live cameras: no card is marked.
  app->cameras_live = true;
  show(true);
  EXPECT_FALSE(item("#2").selected);
}

TEST_F(ListPanel, EmptyHistory) {
  show();
  EXPECT_TRUE(has("No shots yet"));
  EXPECT_FALSE(item("Clear history").enabled);
  ASSERT_TRUE(d.hover("Clear history"));
  show();
  EXPECT_TRUE(tooltip_shows("Clear history: no shots yet"));
  // The result is ignored on purpose; what counts is that the disabled button leaves confirm_clear
  // false.
  d.click("Clear history");
  show();
  EXPECT_FALSE(app->confirm_clear);
}

TEST_F(ListPanel, ExportOpensTheHubsExportRouteInTheDisplayUnits) {
  add(shot(1));
  struct Case {
    config::UnitSystem system;
    std::string_view button;
    std::string_view query;
  };
  for (const Case& c : {Case{config::UnitSystem::Imperial, "JSONL", "format=jsonl&units=imperial"},
                        Case{config::UnitSystem::Metric, "CSV", "format=csv&units=metric"},
                        Case{config::UnitSystem::Metric, "JSONL", "format=jsonl&units=metric"}}) {
    units(c.system);
    show();
    ASSERT_TRUE(d.click("Export session"));
    show();
    show();
    ASSERT_TRUE(d.click(c.button)) << c.button;
    ASSERT_FALSE(d.platform().urls.empty());
    EXPECT_EQ(d.platform().urls.back(), ui::net::base_url() + "/api/shots/export?" + std::string(c.query));
    // Emptied so that the next case can't pass its non-empty check with this case's address.
    d.platform().urls.clear();
  }
}

TEST_F(ListPanel, ClearingAsksFirstAndOnlyDeleteSends) {
  // Two frames are expected, the mark and the delete command. A frame sent by Cancel would take
  // one of the two places and fail the comparison at the end.
  FrameServer server(2);
  auto frames = server.frames();
  ASSERT_TRUE(connect(*app, server));
  add(shot(1));
  add(shot(2));
  show();
  ASSERT_TRUE(d.click("Clear history"));
  EXPECT_TRUE(app->confirm_clear);
  show();
  show();
  EXPECT_TRUE(has("Delete all 2 shots and sets?"));
  EXPECT_TRUE(has("This can't be undone. Export first if you want to keep them."));

  ASSERT_TRUE(d.click("Cancel"));
  EXPECT_FALSE(app->confirm_clear);
  show();
  EXPECT_FALSE(has("Delete"));
  // Whatever Cancel sent would come before this mark.
  app->ws_tx->send_text("mark");

  ASSERT_TRUE(d.click("Clear history"));
  show();
  show();
  ASSERT_TRUE(d.click("Delete"));
  EXPECT_FALSE(app->confirm_clear);
  // Waiting with a limit comes before get(), which would block for good if a frame were missing:
  // the promise is held by the server, which outlives this call.
  ASSERT_EQ(frames.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(frames.get(), (std::vector<std::string>{"mark", R"({"local":{"cmd":"clear_history"}})"}));
}

// The press over the clear-history button already asks; an empty history's
// disabled button asks nothing.
TEST_F(ListPanel, APressOnClearHistoryAsksAtOnce) {
  show();
  d.mouse_move(item("Clear history").centre());
  d.mouse_down();
  show();
  EXPECT_FALSE(app->confirm_clear);
  d.mouse_up();
  show();
  add(shot(1));
  show();
  // The pointer hasn't moved since the first press, so this one lands on the same button, now
  // enabled.
  d.mouse_down();
  show();
  EXPECT_TRUE(app->confirm_clear);
  d.mouse_up();
  show();
  // The release that ends the press must not dismiss the dialog that the press opened.
  EXPECT_TRUE(app->confirm_clear);
}

// The set strip's note: muted 11-point text under a 1-point line across
// the list, 6 points below it.
TEST_F(ListPanel, TheSetStripsNoteStandsUnderALineAcrossTheList) {
  app->groups.grouping = ui::ShotGrouping::BySet;
  app->club.reset();
  add(shot(1));
  show();
  ASSERT_TRUE(has("No club selected"));
  const ImRect note = item("No club selected").rect;
  EXPECT_FLOAT_EQ(note.GetHeight(), theme::measure(theme::RichText{"No club selected", 11}).y);
  EXPECT_TRUE(d.drew_colour(theme::TEXT_DIM, note));
  const float left = item("New set").rect.Min.x;
  // A band three points high around the line: with the note's top at 100 it runs from 92 to 95,
  // and a line from 93 to 94 leaves the 6-point gap.
  EXPECT_TRUE(d.drew_colour(theme::BORDER, ImRect(left - 2, note.Min.y - 8, left + 240, note.Min.y - 5)));
}

// A simulated carry reads like a measured one in the list: the plain
// reading of the metric cards, in the same colour and the same type.
TEST_F(ListPanel, ASimulatedReadingIsDrawnLikeAMeasuredOne) {
  using skelder::units::Distance;
  // The third shot takes the highlight of the latest card, so the two cards compared below are
  // both plain ones.
  ui::ShotRow measured = shot(1), simulated = shot(2), latest = shot(3);
  measured.flight = records::FlightResult{};
  measured.flight->carry_distance = Distance::Yards(150);
  simulated.derived = records::DerivedFlight{};
  simulated.derived->carry_distance = Distance::Yards(150);
  add(measured);
  add(simulated);
  add(latest);
  show();
  // The value's vertices in the carry half of a card, below the number,
  // relative to the card.
  auto carry_value = [this](std::string_view card) {
    const ImRect r = item(card).rect;
    const ImRect half(r.Min.x, r.Min.y + 30, r.GetCenter().x, r.Max.y);
    std::vector<std::pair<float, float>> out;
    const ImDrawData* data = d.draw_data();
    for (int l = 0; l < data->CmdListsCount; ++l)
      for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
        if (v.col == theme::TEXT && half.Contains(v.pos)) out.emplace_back(v.pos.x - r.Min.x, v.pos.y - r.Min.y);
    std::ranges::sort(out);
    return out;
  };
  const auto plain = carry_value("#1##shot_card0");
  // Without this check two empty lists would compare equal and the test would pass with nothing
  // drawn.
  ASSERT_FALSE(plain.empty());
  EXPECT_EQ(carry_value("#2##shot_card1"), plain);
}

TEST_F(ListPanel, PortraitGrowsTheButtonsToTouchSize) {
  add(shot(1));
  show(false, true);
  EXPECT_FLOAT_EQ(item("Clear history").rect.GetHeight(), 44);
  EXPECT_FLOAT_EQ(item("Export session").rect.GetHeight(), 44);
  ASSERT_TRUE(d.click("Export session"));
  show(false, true);
  show(false, true);
  EXPECT_FLOAT_EQ(item("CSV").rect.GetHeight(), 44);
  // Opens the dialog through its flag, without a click on the button.
  app->confirm_clear = true;
  show(false, true);
  show(false, true);
  EXPECT_FLOAT_EQ(item("Delete").rect.GetHeight(), 44);
  EXPECT_FLOAT_EQ(item("Cancel").rect.GetHeight(), 44);
}

TEST_F(ListPanel, OneShotTitleAndEmptyHistoryClosesTheDialog) {
  add(shot(1));
  app->confirm_clear = true;
  show();
  show();
  EXPECT_TRUE(has("Delete the 1 shot and its set?"));
  // The rows vanish while the dialog is open; the next frame has to withdraw the question.
  app->rows.clear();
  app->rows_changed();
  show();
  EXPECT_FALSE(app->confirm_clear);
}

TEST_F(ListPanel, GroupingWithTheSocketDownIsPosted) {
  load(config::BrivaneConfig{});
  add(shot(1));
  show();
  ASSERT_TRUE(d.click("By club"));
  show();
  EXPECT_EQ(app->groups.grouping, ui::ShotGrouping::ByClub);
  // This test never connects a socket, so the pick goes out as exactly one HTTP post.
  EXPECT_EQ(http->count("POST", "/api/shots/grouping"), 1u);
  // The saved copy and the unedited form take the pick.
  EXPECT_EQ(app->saved()->shot_grouping, ui::ShotGrouping::ByClub);
  EXPECT_EQ(app->form.shot_grouping, ui::ShotGrouping::ByClub);
  EXPECT_TRUE(has("New set"));
  // None: no bottom row.
  ASSERT_TRUE(d.click("None"));
  show();
  EXPECT_FALSE(has("New set"));
}

TEST_F(ListPanel, NewSetWhileViewingAPastGolferIsNotOffered) {
  // Two configured golfers and not following turns: a picked view holds.
  config::BrivaneConfig doc;
  doc.golfers.resize(2);
  doc.golfers[0].identifiers = {"brivane.a"};
  doc.golfers[1].identifiers = {"brivane.b"};
  load(doc);
  app->follow_turns = false;
  ui::ShotRow theirs = shot(1);
  // Matches neither configured golfer's identifiers.
  theirs.golfer = "peer.9";
  add(theirs);
  show();
  ui::set_view(*app, "peer.9");
  show();
  // Confirms that the view survived a frame; otherwise the disabled button below would prove
  // nothing about a past golfer.
  ASSERT_EQ(app->view_golfer, "peer.9");
  ASSERT_TRUE(has("New set"));
  EXPECT_FALSE(item("New set").enabled);
  ASSERT_TRUE(d.hover("New set"));
  show();
  EXPECT_TRUE(tooltip_shows("New set applies to the golfer up."));
}

TEST_F(ListPanel, DeviceRowOnlyWithTwoDevices) {
  add(shot(1));
  show();
  EXPECT_FALSE(has("device_filter"));
  // A second device key is what brings up the filter row.
  add(shot(2, "r10.0"));
  show();
  ASSERT_TRUE(has("device_filter"));
  ASSERT_TRUE(d.click("device_filter"));
  show();
  show();
  ASSERT_TRUE(d.click("r10.0##device2"));
  show();
  EXPECT_EQ(app->device_filter, "r10.0");
  // Shot #1 came from the default device, so the filter hides it.
  EXPECT_FALSE(has("#1"));
  EXPECT_TRUE(has("#2"));
}

}  // namespace
}  // namespace brivane::dashboard::shots
