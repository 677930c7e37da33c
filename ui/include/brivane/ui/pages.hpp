#pragma once
// The state that the dashboard's pages keep in the application and the
// operations the frame loop calls on it: the settings form, the shot focus,
// the camera list, the replay and clip views and the device card row (the
// live views and tuning are in cameras/live.hpp). Each holds what the frame
// loop and the socket handling need of it; the pages that draw them grow
// them further.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brivane/config/body_tracking.hpp"
#include "brivane/api.hpp"
#include "brivane/clips.hpp"
#include "brivane/config/golfer.hpp"
#include "brivane/ui/replies.hpp"
#include "brivane/ui/groups.hpp"
#include "brivane/ui/rows.hpp"
#include "brivane/ui/replay/card.hpp"
#include "brivane/ui/replay/tags.hpp"
#include "brivane/ui/replay/view.hpp"
#include "brivane/ui/shots/card_row.hpp"
#include "brivane/ui/cameras/live.hpp"

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::ui {

// An entry waiting for the user's confirmation of its removal.
struct PendingRemoval {
  std::string key;   // card key ("mevo.0")
  std::string name;  // shown in the dialog
  bool operator==(const PendingRemoval&) const = default;
};

// The editable copy of the hub's settings with its saved copy.
class SettingsForm {
 public:
  SettingsForm();
  SettingsForm(const SettingsForm&);
  SettingsForm& operator=(const SettingsForm&);
  SettingsForm(SettingsForm&&) noexcept;
  SettingsForm& operator=(SettingsForm&&) noexcept;
  ~SettingsForm();

  // Marked when the hub reported a settings change: the settings pages fetch again.
  bool stale = false;
  // The start (input time, s) of a settings fetch in flight.
  std::optional<double> fetch_started;
  // Unsaved edits of some section or entry.
  bool edited = false;
  std::optional<std::string> save_error;

  bool loaded() const { return saved() != nullptr; }
  // The saved settings; null while none are loaded.
  const config::BrivaneConfig* saved() const;
  // The settings being edited; null while none are loaded.
  config::BrivaneConfig* editing();
  const config::BrivaneConfig* editing() const;
  // A save the hub has not answered yet.
  bool saving() const;
  // The scope of that save; none for the whole document.
  std::optional<std::string> saving_scope() const;

  // Unsaved edits or a save in flight.
  bool busy() const { return edited || saving(); }

  void load_from(const config::BrivaneConfig& document);
  // The golfer records as the hub saved them, ids included.
  void keep_issued_golfer_ids(const std::vector<config::GolferRecord>& golfers);
  void begin_save_with(std::optional<std::string> scope, config::BrivaneConfig document);
  void finish_save(const net::OrError<records::PostSettingsResponse>& outcome);
  // The full settings document being edited (the defaults while none is loaded).
  config::BrivaneConfig to_request() const;
  // Adds a new entry of the kind ("mevo", "camera", ...) under the first free
  // id: the kind's new section (with its example settings where it has
  // them), named `name` and connecting to (or listening on) `address` when
  // those are given; its key, or none for a kind that is no card table.
  std::optional<std::string> add_preset(std::string_view kind, std::string_view name = {},
                                        std::string_view address = {});
  // The place of the entry among the edited document's cards.
  std::optional<std::size_t> position(std::string_view key) const;
  // Removes the entry from the edited document (an unsaved edit until a
  // save succeeds); true when it was there.
  bool remove_entry(std::string_view key);

  // The enabled cameras of the saved settings, sorted ids.
  std::vector<std::string> saved_cameras() const;
  // The saved body-tracking values in effect; the defaults before any document.
  config::BodyTrackingSection saved_body_tracking() const;
  // The key is among the turned-off actors of the edited, else the saved settings.
  bool turned_off(std::string_view key) const;
  // The saved copy takes a shot grouping picked on the shots tab (the hub
  // stores the pick itself); nothing before the settings are loaded.
  void set_saved_grouping(records::ShotGrouping grouping);
  // Sets the edited document's body-tracking mode.
  void set_body_tracking_mode(config::BodyTrackingMode mode);

 private:
  struct Documents;
  std::unique_ptr<Documents> d_;
};

// The hub's camera list as the dashboard keeps it.
struct CameraList {
  std::optional<records::CameraListResponse> list;
  std::optional<std::string> error;
  bool fetching = false;
};

// The last-shot card of one shot: the cameras whose clip has a swing
// report, with each camera's report and body grades as they arrive. Every
// request made for the card carries its generation, so that replies meant
// for a card that has since been replaced are told apart.
struct LastShot {
  struct Camera {
    std::string name{};
    std::optional<std::string> grades_key{};  // the key the grades were last asked under
    std::shared_ptr<const records::SwingReportFile> report{};
    std::shared_ptr<const records::BodyGrades> grades{};
    bool requested = false;  // the swing report was asked for
  };
  enum class FetchKind : std::uint8_t { Swing, Grades };
  // One request due now.
  struct Fetch {
    FetchKind kind = FetchKind::Swing;
    std::string name;
    bool operator==(const Fetch&) const = default;
  };

  std::string shot_id;
  std::string title;
  std::vector<Camera> cameras;  // in the order first seen
  std::uint64_t generation = 0;

  // A card without cameras: "Last shot · #12 · DR".
  static LastShot make(const ShotRow& row, std::uint64_t generation);
  // Adds the cameras whose clip has a swing report and gives the requests
  // to send now: a camera's report once, then its grades whenever the
  // grading key differs from the one they were asked under.
  std::vector<Fetch> due(std::span<const records::ShotVideo> clips, const std::optional<std::string>& grades_key);
  // Takes a swing-report or grades reply of this card's generation (an
  // error empties the camera's value); false for any other reply.
  bool reply(const net::ReplayReply& r);
  // One camera has both a usable report and its grades.
  bool ready() const;
};
}  // namespace brivane::ui
