#pragma once
// The whole state of one dashboard: the client's model of the hub, the
// settings form, the shot rows and their views, the camera and replay
// views, the reconnect bookkeeping, the body-tracking model prompt and the
// navigation state. One value per dashboard window, created once and then
// changed only on the GUI thread; the pending-replies holder is the one
// part that HTTP callbacks touch.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "brivane/config/units.hpp"
#include "brivane/ui/cards.hpp"
#include "brivane/ui/chart/state.hpp"
#include "brivane/ui/golfers.hpp"
#include "brivane/ui/groups.hpp"
#include "brivane/ui/nav.hpp"
#include "brivane/ui/states.hpp"
#include "brivane/ui/pages.hpp"
#include "brivane/ui/prefs.hpp"
#include "brivane/ui/reconnects.hpp"
#include "brivane/ui/rows.hpp"
#include "brivane/ui/shots/filter.hpp"
#include "brivane/ui/shots/focus.hpp"
#include "brivane/ui/shots/last_shot.hpp"
#include "brivane/ui/shots/list_state.hpp"
#include "brivane/ui/ws.hpp"
#include "skelder/message.hpp"

namespace brivane::ui::net {
class HubApi;
class Pending;
}  // namespace brivane::ui::net

namespace brivane::ui {

using skelder::types::Mode;

struct OrderedCard;

enum class Reference : std::uint8_t { Tour, Amateur };

// One line of the Log tab.
struct LogEntry {
  std::string time;  // RFC 3339, UTC, milliseconds, "Z"
  std::string name;  // the card row's name, else empty
  std::string card;  // the sender label
  std::string kind;
  std::string text;
  std::string json;  // empty when the message could not be written
  std::optional<skelder::types::Severity> severity;
  bool operator==(const LogEntry&) const = default;
};
inline constexpr std::size_t kLogLimit = 500;

// The 31 entry kinds the Log tab can show.
const std::set<std::string>& all_log_kinds();

struct Toast {
  std::string text;
  double raised_s = 0;  // input time it was raised
};

// The body-tracking model prompt.
using config::BodyTrackingMode;
using config::PoseModel;
struct ModelsNone {};
struct ModelsChecking {
  std::optional<BodyTrackingMode> asked;  // the mode the user asked for on the settings page
};
struct ModelsAsking {
  records::BodyTrackingModels models;
  std::optional<BodyTrackingMode> asked;
};
struct ModelsDownloading {
  records::BodyTrackingModels models;
  bool confirmed = false;  // the hub has answered a download or list request
};
using ModelsPrompt = std::variant<ModelsNone, ModelsChecking, ModelsAsking, ModelsDownloading>;

// The settings navigation.
struct SettingsNav {
  std::optional<int> selected;       // item; 4 is the golfers section
  std::optional<std::string> entry;  // the selected entry's key
  bool changed = false;              // the selection changed this frame
};

// The top bar's choices of one frame.
struct Picks {
  std::optional<std::string> golfer;
  // A past golfer; the inner none stands for the shots without a golfer.
  std::optional<std::optional<std::string>> view;
  std::optional<std::uint32_t> chip;  // yards
  bool open_golfer_settings = false;
  std::optional<std::uint8_t> mode;  // 0 Full, 1 Chip, 2 Putt
  std::optional<Club> club;
};

// A golfer view picked in the top bar's golfer menu while the view follows
// turns: the picked view and the key of the golfer who was up at the time.
struct PendingView {
  std::optional<std::string> want;
  std::optional<std::string> up_key;
  bool operator==(const PendingView&) const = default;
};

// The shots tab's derived lists, each rebuilt on the first read after its
// key changed.
struct ShotCaches {
  // Every row in the display units, by (rows version, unit system).
  Cached<std::pair<std::uint64_t, config::UnitSystem>, ShotRows> display_rows;
  // The rows that pass the tab's filter, ascending, by (rows version,
  // practice-set changes, filter key).
  Cached<std::tuple<std::uint64_t, std::uint64_t, FilterKey>, std::vector<std::size_t>> visible_rows;
  // The devices of all rows, sorted, by rows version.
  Cached<std::uint64_t, std::vector<std::string>> device_ids;
  // The rows of the shown practice set.
  Cached<MembersKey, std::vector<std::size_t>> members;
};

// A row in the display units: borrowed from the cache when it holds the
// current conversion, else converted for the caller.
class DisplayRow {
 public:
  explicit DisplayRow(const ShotRow* borrowed) : borrowed_(borrowed) {}
  explicit DisplayRow(ShotRow owned) : owned_(std::move(owned)) {}
  const ShotRow& operator*() const { return borrowed_ != nullptr ? *borrowed_ : *owned_; }
  const ShotRow* operator->() const { return &**this; }
  bool borrowed() const { return borrowed_ != nullptr; }

 private:
  const ShotRow* borrowed_ = nullptr;
  std::optional<ShotRow> owned_;
};

// The body view below the shots tab's header row.
enum class BodyView : std::uint8_t { Cards = 0, Table = 1, Cameras = 2 };

// Opens the dashboard socket; none when it cannot start.
using SocketConnector = std::function<std::optional<net::WsHandles>()>;

// The Log tab's texts of a socket message (messages.hpp).
struct BrivaneApp {
  // Services.
  std::shared_ptr<net::HubApi> hub;
  SocketConnector connect;
  prefs::PrefsFile prefs_file{std::nullopt};

  // Settings and first run.
  SettingsForm form;
  bool settings_seen = false;
  bool has_cards = false;
  std::set<std::string> wizard_picks;
  bool wizard_saving = false;
  std::optional<std::string> wizard_error;
  std::optional<PendingRemoval> pending_removal;
  int settings_item = 1;
  SettingsNav settings_nav;

  // Hub client.
  std::shared_ptr<net::Pending> pending;
  std::optional<net::WsSender> ws_tx;
  std::optional<net::WsReceiver> ws_rx;
  bool socket_open = false;
  bool socket_started = false;
  // The socket's connection came up (its opened event was seen).
  bool socket_connected = false;
  bool first_fetch_done = false;
  bool refetch_status = false;
  bool refetch_shots = false;
  bool refetch_groups = false;
  std::uint64_t generation = 0;
  std::uint64_t reply_floor = 0;
  std::uint64_t now_ms = 0;

  // The hub as the dashboard knows it.
  Cards cards;
  NameMap actor_cards;
  NameMap remote_names;
  NameMap golfer_names;
  States states;
  std::optional<std::string> clip_dir;
  std::optional<records::ConfigLoadError> config_error;
  bool cameras_supported = false;
  bool trackball_supported = false;
  bool status_seen = false;
  std::string mode_text = "full";
  std::optional<Club> club;
  std::optional<Handedness> handedness;
  CameraList cameras;
  std::string hub_actor;
  std::optional<std::string> turn_golfer;

  // Shots.
  ShotRows rows;
  // The rows version: raised on every change of the rows or of a clip's
  // analysis; every shots cache key holds it.
  std::uint64_t shots_version = 0;
  ShotFocus focus;
  ShotGroups groups;
  // The grouping key of the golfer whose shots are viewed; none: the shots
  // without a golfer.
  std::optional<std::string> view_golfer;
  std::optional<PendingView> pending_view;
  // The view follows the golfer whose turn it is.
  bool follow_turns = true;
  // The one device whose shots are shown; none: all devices.
  std::optional<std::string> device_filter;
  // The body shows the metric cards, else the table (the cameras pane is
  // `pane`, its live mode `cameras_live`).
  bool cards_view = true;
  // The clear-history confirmation is open.
  bool confirm_clear = false;
  // Whether any camera was saved when live mode was turned on.
  bool live_has_cameras = false;
  GolferList golfer_list;
  // Golfers named "Unknown golfer", in the order they were first numbered.
  std::vector<std::string> numbered_golfers;
  ShotCaches caches;
  // The last-shot card of the cameras pane's live mode.
  shots::LiveStrip last_cards;
  // The (shot id, camera) pairs whose clip was sent back for tracking.
  std::set<std::pair<std::string, std::string>> retracked;
  // The live views' frame requests: view number to the time it was asked.
  std::map<std::uint64_t, double> live_requested;
  // The list and table, and the charts.
  ListState shot_list;
  ChartState charts;

  // Reconnects: asked for (`pending`), accepted at (`since`), restart seen
  // before the reply (`seen`), and why the last one failed (`errors`).
  Reconnects reconnects;

  // Cameras, replay and body tracking.
  std::optional<ReplayView> replay;
  std::optional<ReplayView> shot_replay;
  std::map<std::string, CardClip> card_clips;
  std::map<std::string, LiveView> live_views;
  std::uint64_t live_seq = 0;
  // Cameras whose live view a page asked for while drawing this frame.
  std::set<std::string> live_asked;
  Tuning tuning;
  ModelsPrompt models = ModelsNone{};
  double models_poll_at = 0;
  bool models_listing = false;
  std::optional<PoseModel> models_checked;
  Reference reference = Reference::Tour;

  // Navigation and look.
  int zoom_step = 0;  // the user's zoom step (-6..6), see gui::UiScale
  bool narrow = false;
  // The window's width in points, as of this frame.
  float screen_w = 0;
  Page page = Page::Shots;
  Pane pane = Pane::Data;
  bool cameras_live = false;
  bool cameras_stale = false;
  std::pair<bool, bool> pane_memo{false, false};
  bool new_set_prompt = false;
  Menu open_menu = Menu::None;
  bool api_docs_open = false;
  std::optional<Toast> toast;
  std::deque<LogEntry> log;
  std::set<std::string> log_kinds = all_log_kinds();  // the filterable kinds switched on
  bool log_auto_scroll = true;
  bool log_filter_open = false;
  CardRow card_row;
  bool auto_chip_busy = false;
  std::uint32_t auto_chip_target = 0;
  std::optional<std::string> auto_chip_error;

  // The page frame's own state.
  // The phone layout shows the selected settings entry's page alone (else
  // the navigation); the remembered entry is `settings_nav.entry`.
  bool settings_page_open = false;

  // Sends the settings request and reads the two view preferences.
  // `connect` defaults to the base URL's socket.
  static std::unique_ptr<BrivaneApp> create(std::shared_ptr<net::HubApi> hub, prefs::PrefsFile prefs,
                                            SocketConnector connect = {});

  // Asks the hub for the settings: at once, or once the fetch that is out
  // is answered; `again`: at once, giving that fetch up.
  void fetch_settings(bool again = false);
  // The tab's filter: the device filter and the viewed golfer.
  ShotFilter filter() const;
  // Display units: metric when the settings say so.
  bool unit_metric() const;
  config::UnitSystem display_units() const {
    return unit_metric() ? config::UnitSystem::Metric : config::UnitSystem::Imperial;
  }
  // The shot rows in a unit system, cached per rows version.
  const ShotRows& converted_rows(config::UnitSystem units);
  // Row `i` in the display units; none past the rows.
  std::optional<DisplayRow> display_row(std::size_t i) const;
  // The rows that pass the filter and the devices of all rows, cached.
  const std::vector<std::size_t>& visible_rows();
  const std::vector<std::string>& device_ids();
  // The body view this frame.
  BodyView body_view() const;
  // The Shots tab shows the cameras pane: the tab is open, the hub offers
  // cameras, some camera is saved and the pane was chosen.
  bool cameras_case() const;
  // Whether clearing the history touches more than one golfer.
  bool clear_covers_golfers() const;
  // A row's device name while several devices shot (`show`).
  std::optional<std::string> device_name(const ShotRow& row, bool show) const;
  // The saved settings, or null.
  const config::BrivaneConfig* saved() const { return form.saved(); }
  // The saved settings have an enabled camera.
  bool cameras_enabled() const { return !form.saved_cameras().empty(); }
  // The hub's own cards in the order of the whole dashboard: the form's
  // entries with their names, then the status rows that no entry has.
  std::vector<OrderedCard> device_cards() const;
  // The cameras of the shots tab's clip cards, in card order: every camera
  // card while the saved settings show clips on the cards, or before any
  // are loaded; none otherwise.
  std::vector<std::string> clip_card_sources() const;
  // Raises `shots_version` after a change of the rows.
  void rows_changed() { ++shots_version; }
  // Empties the shot caches and the chart caches.
  void clear_caches() {
    caches = ShotCaches{};
    charts.clear_scenes();
  }

  // Live camera views (cameras/live.hpp).
  // A camera's picture, height over width: its live texture, else its
  // card's "resolution" reading, else 16:9; inverted for a saved quarter turn.
  float camera_aspect(std::string_view camera) const;
  // The window's textures, handed over by the drawing on its first picture.
  std::shared_ptr<TextureStore> textures;
};

// The display name of a bus actor: its card row's name when not empty, else
// the name remembered from its announcements; none otherwise.
std::optional<std::string> actor_name(const Cards& cards, const NameMap& names, std::string_view id);

// The services of the shots tab that the frame loop calls.
void refresh_shot_caches(BrivaneApp& app);
void set_view(BrivaneApp& app, std::optional<std::string> golfer);
void follow_view(BrivaneApp& app);
// Brings the members cache up to date for the focused row; gives its key.
MembersKey refresh_members(BrivaneApp& app, std::optional<std::size_t> focused);
// The tab's commands: 0 a new set, 1 a new session, 2 clear the history.
void send_group_command(BrivaneApp& app, int kind);
void sync_cameras_pane(BrivaneApp& app);
void send_tuning(BrivaneApp& app);
// --- The settings cards' saves ---------------------------------------------------
// Starts the save of the target (the form builds its document and keeps it
// as the save in flight) and posts it with the target's scope and the
// version of the settings it was built on.
void post_save(BrivaneApp& app, const SaveTarget& target);
// Posts a save the form built (its document, scope and version).
void post_request(BrivaneApp& app, const SaveRequest& request);
// ---------------------------------------------------------------------------------
// Puts the status reply's card rows in `cards` on the local clock.
void take_status(BrivaneApp& app, records::StatusResponse status);

}  // namespace brivane::ui
