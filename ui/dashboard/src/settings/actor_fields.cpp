// The settings rows of a device or software card, drawn from its form
// entry every frame. Menus carry the entry's id in their ids, so that two
// cards of one kind keep their own menu and section states.

#include "brivane/dashboard/settings/actor_fields.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "brivane/dashboard/settings/camera_fields.hpp"
#include "brivane/dashboard/settings/trackball.hpp"
#include "brivane/gui/fonts.hpp"
#include "brivane/gui/items.hpp"
#include "brivane/gui/theme.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/settings/actor_fields.hpp"
#include "brivane/ui/settings/entry.hpp"
#include "brivane/ui/settings/units.hpp"
#include "edits.hpp"

namespace brivane::dashboard::settings {
namespace {

namespace theme = gui::theme;
namespace us = ui::settings;

// The unit of a distance field: in, ft, yd, m, cm.
void distance_unit_choice(std::string& unit, bool& changed) {
  // Draws only the rows of a list, so it belongs inside an open menu, as distance_row uses it. The
  // comparison is with the stored word, not the label; a unit that matches no word leaves every
  // row unmarked.
  for (const ui::UnitChoice& choice : ui::distance_units()) {
    const std::string label(choice.label);
    if (theme::list_row(label, unit == choice.word)) ui::pick_unit(unit, changed, choice);
  }
}
using gui::fonts::Family;
using us::Club;
using us::DeviceFormEntry;
using us::SoftwareEntry;

constexpr ImU32 kRed = theme::rgb(0xF35B63);  // (243, 91, 99)
constexpr ImU32 kWeak = theme::TEXT_DIM;
constexpr ImU32 kChipOn = theme::rgb(0x34D378);      // (52, 211, 120)
constexpr ImU32 kChipOnText = theme::rgb(0x061A0F);  // (6, 26, 15)


// Puts a small note behind the editor just drawn. SameLine goes to the top of that line, so half
// of the spare height is added: with a frame 25 high and text 11 high the note moves down by 7.
// Measuring "Ag" instead of the text itself gives every note the same offset.
void small_after(std::string_view text, ImU32 colour) {
  ImGui::SameLine();
  const float text_h = gui::fonts::text_size(Family::Proportional, 11, "Ag").y;
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (ImGui::GetFrameHeight() - text_h) / 2));
  theme::label(theme::RichText{std::string(text), 11, colour});
}

void error_under(std::optional<std::string_view> error) {
  if (error) field_error(*error);
}

// A row of one text box: its label with the help, the box W - 8 wide
// (showing `hint` while empty), the box's tip and the error line its text
// gives `check`; true on a change.
struct BoxRow {
  // Callers fill this by position, so the order of the fields matters: a new one belongs at the
  // end, with a default. The views own nothing and have to outlive only the box_row call they are
  // passed to.
  std::string_view label;
  std::string_view help;
  std::string_view id;
  // Empty picks the plain text box instead of the one with a hint.
  std::string_view hint = {};
  std::string_view tip = {};
  // Gets the text and returns the message to show, or nothing when the text will do. Rows without
  // a check, such as those of mevo_address and ip_address, draw no error line.
  std::optional<std::string_view> (*check)(std::string_view) = nullptr;
  gui::TextKind kind = gui::TextKind::Plain;  // addresses, unless said
};
// The check only reports. A text it objects to is still stored in the entry, so a half-typed
// address survives from frame to frame while the user goes on typing.
bool box_row(const BoxRow& row, std::string& text, const FieldWidths& w) {
  label_with(row.label, row.help);
  const bool changed =
      row.hint.empty() ? text_box(row.id, text, w.value - 8, row.kind)
                       : hinted_box(row.id, text, w.value - 8, row.hint, row.kind);
  if (!row.tip.empty()) gui::tip(row.tip);
  // Runs after the box, on the text as edited in this frame, and on every frame, so the message
  // also stands under a value that was loaded and never touched.
  if (row.check != nullptr) error_under(row.check(text));
  return changed;
}

// A menu whose items store their position through `store`.
template <std::size_t N, class Store>
void menu_row(std::string_view id, float width, const std::array<std::string_view, N>& items,
              std::optional<std::size_t> current, bool& changed, Store&& store) {
  // A missing or out-of-range position shows an empty menu and never reads past the array.
  const std::string_view shown = current && *current < N ? items[*current] : std::string_view{};
  // Beside its label where its longest item shows whole before the arrow
  // (a touch-sized one is wide), else on a line of its own under it, with
  // the row's whole width.
  float whole = 0;
  // The widest item decides, not the chosen one, so the menu does not move between lines when the
  // choice changes.
  for (const std::string_view item : items) whole = std::max(whole, gui::theme::drop_down_whole_width(item));
  // Moves down only if the longest item fits neither the given width nor the room left on the
  // line. With an item needing 180 and a width of 140, the menu stays beside its label when 200
  // are free and goes below it when 160 are.
  if (whole > width && whole > ImGui::GetContentRegionAvail().x) {
    ImGui::NewLine();
    width = std::max(width, ImGui::GetContentRegionAvail().x);
  }
  // `changed` is set and never cleared here, so one flag can gather the edits of many rows.
  if (auto pick = drop_down(id, shown, width, items, current)) {
    store(*pick);
    changed = true;
  }
}

// A distance: its number box W - 8 wide and a 50-wide unit menu; a menu
// whose arrow is a touch target's square takes the room it needs for its
// unit from the box.
void distance_row(std::string_view label, std::string_view help, std::string_view box_id, std::string_view menu_id,
                  std::string& number, std::string& unit, float w, bool& changed,
                  gui::TextKind kind = gui::TextKind::Decimal) {
  label_with(label, help);
  // Whatever the menu needs beyond 50 comes off the box, so the two together keep the same width.
  // With "cm" 20 wide, a padding of 8 and a frame 44 high, the menu takes 20 + 8 + 44 + 2 = 74 and
  // the box gives up 24.
  const float menu = std::max(50.0f, ImGui::CalcTextSize("cm").x + ImGui::GetStyle().FramePadding.x +
                                         ImGui::GetFrameHeight() + 2);
  // The compound |= always evaluates its right side. With `changed || text_box(...)` the box would
  // vanish for a frame as soon as an earlier row had changed.
  changed |= text_box(box_id, number, w - 8 - (menu - 50), kind);
  ImGui::SameLine();
  // EndCombo is called only when the menu is open, as ImGui requires.
  if (begin_drop_down(menu_id, us::unit_suffix(unit), menu)) {
    distance_unit_choice(unit, changed);
    ImGui::EndCombo();
  }
}

// A check box lined up with the editors, with its own hover text.
void check_row(std::string_view text, std::string_view help, bool& value, bool& changed) {
  field_indent();
  const std::string label(text);
  changed |= theme::checkbox(label, value);
  gui::tip(help);
}

// The driver's refusal under the rows: red, size 11, wrapping.
void driver_error_line(std::string_view text) {
  theme::wrapped_label(text, 11, kRed);
}

// --- Device rows ---------------------------------------------------------------------

constexpr std::string_view kSpinSourceHelp =
    "FlightScope Xi only. The Xi sends two backspin values per shot.\nD4 is its final spin, the value FS Golf "
    "shows.\nE8 is the second value, often higher on full swings; on chips and\npitches E8 isn't measured, so "
    "choose knowingly. Auto uses E8 only\nwhile brivane is in Full mode, and D4 otherwise -- a chip hit\nwhile "
    "still in Full mode gets E8's speed-scaled value, so set\nchipping clubs or switch modes first. A Mevo+ or Gen2 "
    "reports the\nsame spin either way.";
// Serves twice in mevo_rows, for the label and for the box. The range named here is only text; the
// error line comes from us::launch_only_spin_error, so the two have to be kept in step.
constexpr std::string_view kLaunchOnlySpinHelp =
    "When the device measures launch but no spin (very short chips on the Xi), use this many rpm of backspin per "
    "mph of ball speed, 0 to 1000. 0 sends the shot as the device read it.";
constexpr std::string_view kCameraModeHelp =
    "Standard reports ball flight and radar club data.\nFusion modes add the full club data set (path, face "
    "angle,\nattack angle, dynamic loft, smash factor, swing planes) and\nneed the Pro Package enabled on the "
    "device.\n\nWhich Fusion mode depends on firmware: Raw Fusion for\nBM17.04 and newer, Fusion for older. The "
    "wrong one yields\nno Fusion club data. Fusion is applied after a 15s camera warmup.";
constexpr std::string_view kUseEstimatedHelp =
    "Include estimated (E8 fallback) shots. Off by default.\nWith it off, a shot the device only estimated (a "
    "flight too short\nto read in Outdoor mode, a very short chip) is skipped.\nEstimated shots may lack sidespin "
    "and carry less data.";
constexpr std::string_view kDiscardZeroSpinHelp =
    "A struck ball always spins, so a zero-spin reading is a failed read — usually a ball too far forward in the "
    "hitting zone. Such shots fly far too long in the sim, so they are discarded and you re-hit.\n\nPutts are "
    "never discarded: there is no airborne flight to measure spin over, so a putt reads zero every time.";
constexpr std::string_view kShotsHelp =
    "Auto: shots of a player at this computer, except the ones brivane sent to Pureplay (Pureplay's results still "
    "reach those). Auto assumes one launch monitor, on either side.\nFrom Pureplay: every shot of a player at this "
    "computer (the launch monitor is connected to Pureplay).\nFrom brivane: none (the launch monitor is connected "
    "to brivane, which sends its shots to Pureplay).";

// Separate from mevo_rows so that device_rows can put the address near the top of the card, where
// the other kinds have theirs.
void mevo_address(DeviceFormEntry& e, const FieldWidths& w, bool& changed) {
  changed |= box_row({"Address:", "TCP address of the launch monitor. Connect to the device WiFi AP first.", "address",
                      "192.168.2.1:5100", "ip:port (e.g. 192.168.2.1:5100)"},
                     e.address, w);
}

void mevo_rows(DeviceFormEntry& e, const FieldWidths& w, bool& changed) {
  const std::string& id = e.id;
  label_with("Ball Type:", "RCT = Radar Capture Technology.\nStandard = any regular golf ball.");
  // The stored ball type is not the item's position, so it is converted both ways; the two
  // functions have to stay inverses of each other.
  menu_row("ball_type_" + id, w.value, us::kBallTypeItems, us::ball_type_item(e.ball_type), changed,
           [&](std::size_t i) { e.ball_type = us::ball_type_of_item(i); });
  distance_row("Tee Height:", "Height of the tee above the hitting surface.", "tee_height", "tee_unit_" + id,
               e.tee_height, e.tee_height_unit, w.value, changed);
  distance_row("Monitor-to-Ball:",
               "Distance from the front of the launch monitor to the ball.\nMevo+ recommended range: 7-9 ft.",
               "range", "range_unit_" + id, e.range, e.range_unit, w.value, changed);
  // Signed, where the other two distances keep the default Decimal: a ball lying lower than the
  // monitor gives a negative height.
  distance_row("Surface Height:",
               "Height of the hitting surface above the monitor.\nSet to 0 if the ball and monitor are on the same "
               "level.",
               "surface_height", "surface_unit_" + id, e.surface_height, e.surface_height_unit, w.value, changed,
               gui::TextKind::Signed);
  label_with("Track %:",
             "Minimum outdoor tracking percentage (0-100).\nLower values accept shorter-tracked shots. Default: 80.");
  // Only the digits are edited here; the percent sign is drawn behind the box and is not part of
  // the stored text.
  changed |= text_box("track_pct", e.track_pct, w.value - 8, gui::TextKind::Count);
  unit_after("%");
  check_row("Use Estimated Shots", kUseEstimatedHelp, e.use_estimated, changed);
  label_with("Environment:",
             "Limited flight is for nets and sim screens.\nOutdoor needs about 40 yd of unobstructed flight;\nshots "
             "into a screen won't read.");
  // The position itself is the stored value, as with the spin source, the camera mode and
  // Pureplay's shots below. Reordering one of these item lists would change what the values
  // already held by entries mean.
  menu_row("environment_" + id, w.area, us::kEnvironmentItems, us::item_of(e.environment, 2), changed,
           [&](std::size_t i) { e.environment = static_cast<std::uint8_t>(i); });
  label_with("Spin source (Xi):", kSpinSourceHelp);
  menu_row("spin_source_" + id, w.area, us::kSpinSourceItems, us::item_of(e.spin_source, 3), changed,
           [&](std::size_t i) { e.spin_source = static_cast<std::uint8_t>(i); });
  label_with("Launch-only spin:", kLaunchOnlySpinHelp);
  // The unit stands inside the area here, so its measured width comes off the box. An area of 260
  // with a spacing of 8 and a unit 80 wide leaves 260 - 8 - 80 - 8 = 164; the floor of 40 keeps
  // the box usable on a narrow card.
  const float unit_w = theme::measure(theme::RichText{"rpm per mph", 15, theme::TEXT}).x;
  changed |= text_box("launch_only_spin", e.launch_only_spin, std::max(w.area - spacing_x() - unit_w - 8, 40.0f),
                       gui::TextKind::Decimal);
  gui::tip(kLaunchOnlySpinHelp);
  unit_after("rpm per mph");
  // Comes after the unit, which has to share the box's line; the message then goes under both.
  error_under(us::launch_only_spin_error(e.launch_only_spin));
  label_with("Camera Mode:", kCameraModeHelp);
  menu_row("cam_mode_" + id, w.area, us::kCameraModeItems, us::item_of(e.camera_mode, 3), changed,
           [&](std::size_t i) { e.camera_mode = static_cast<std::uint8_t>(i); });
}

// The hint is the same address that the help gives for a blank field, so an empty box shows what
// blank stands for. If that default changes, the hint, the help and the tip's example change with
// it.
void server_bind(DeviceFormEntry& e, const FieldWidths& w, bool& changed) {
  changed |= box_row({"Bind Address:",
                      "Address and port this server listens on. 0.0.0.0 accepts connections from other computers "
                      "too; 127.0.0.1 only from this one. Leave blank for 0.0.0.0:921. Point the launch monitor's "
                      "Open Connect connector at this port.",
                      "bind_address", "0.0.0.0:921", "ip:port (e.g. 0.0.0.0:921)", us::bind_address_error},
                     e.address, w);
}

void accessory_rows(DeviceFormEntry& e, const FieldWidths& w, bool& changed) {
  changed |= box_row({"Address:",
                      "Pureplay's address and Accessory port, from Pureplay's Settings > Accessories. Leave blank "
                      "for 127.0.0.1:9770 (Pureplay on this computer). Changing it pairs again.",
                      "address", "127.0.0.1:9770", "ip:port (e.g. 127.0.0.1:9770)", us::accessory_address_error},
                     e.address, w);
  label_with("Shots:", kShotsHelp);
  // The entry's id goes into the menu's id but not into the address box's, as the file's rule asks
  // it of menus.
  menu_row("pureplay_shots_" + e.id, w.area, us::kShotsItems, us::item_of(e.shots, 3), changed,
           [&](std::size_t i) { e.shots = static_cast<std::uint8_t>(i); });
}

// The hint is left empty, so this row gets the plain box and only its tip says that the field is
// optional.
void ble_address(DeviceFormEntry& e, const FieldWidths& w, bool& changed) {
  changed |= box_row({"BLE Address:",
                      "Advertised name of the device, e.g. SquareGolf(CD01) — the same on every OS. A Bluetooth "
                      "address (a UUID on macOS) also works. Leave blank to auto-discover.",
                      "ble_address", {}, "optional, e.g. SquareGolf(CD01)", us::ble_address_error},
                     e.address, w);
}

void ip_address(DeviceFormEntry& e, const FieldWidths& w, bool& changed) {
  changed |= box_row({"IP Address:",
                      "IP address of the device on your network. Leave blank to find it automatically. Setting the "
                      "ExPutt's IP address here makes reconnects dependable (give it a fixed IP in your router).",
                      "ip_address", "empty = auto-detect", "optional, e.g. 192.168.1.50"},
                     e.address, w);
}

// Needs no field widths: the check box has none and the calibration boxes are a fixed 80 wide.
void square_rows(DeviceFormEntry& e, bool& changed) {
  check_row("Discard zero-spin shots", kDiscardZeroSpinHelp, e.discard_non_putting_zero_spin, changed);
  // ImGui shows only the part before ## but builds the id from the whole string, so each card
  // remembers for itself whether this section is open.
  const std::string heading = "Face impact calibration (beta)##impact_cal_" + e.id;
  // A closed section ends the function, so a row that should always show has to go above this
  // line. The stored distances are left alone while it is closed.
  if (!ImGui::CollapsingHeader(heading.c_str())) return;
  theme::wrapped_label(
      "Distance from the bottom edge of the club sticker's dot down to face center, in mm. Blank uses the built-in "
      "default for that club.",
      11, kWeak);
  // A club without an entry in the map shows an empty box, whose hint says "default".
  for (Club club : us::calibrated_clubs()) {
    const std::string code = skelder::types::to_string(club);
    field_label(code + ":");
    // Uses find and not operator[], which would add an empty entry for every club just by drawing
    // the section.
    auto found = e.dot_bottom_mm.find(club);
    std::string text = found != e.dot_bottom_mm.end() ? found->second : std::string{};
    // The box edits a copy, written back only on a change. Clearing a box stores an empty text and
    // does not remove the club's key, so both an absent key and an empty text mean blank here.
    if (hinted_box("impact_" + code, text, 80, "default", gui::TextKind::Decimal)) {
      e.dot_bottom_mm[club] = text;
      changed = true;
    }
    small_after("mm", kWeak);
    // Judges the copy, so the note fits what was typed in this frame. As with the other rows, a
    // refused text has been stored all the same.
    if (!us::is_valid_impact_mm(text)) small_after(us::kInvalidImpact, kRed);
  }
}

void r10_rows(DeviceFormEntry& e, const FieldWidths& w, bool& changed) {
  distance_row("Monitor-to-Ball:",
               "Distance from the R10 to the ball, sent to the device as its tee distance.\nGarmin recommends 6-8 "
               "ft behind the ball.\n\nLeave blank to keep whatever distance is already set on the device.",
               "range", "range_unit_" + e.id, e.range, e.range_unit, w.value, changed);
  label_with("Aim offset:",
             "Added to the launch direction (and to the face angle and path of a tracked club), in degrees; + is "
             "right.\n\nTo set it, hit a short straight chip and enter the negative of the launch direction it "
             "shows.\n\nBlank is 0.");
  // Signed, because the correction goes either way: if a straight chip shows a launch direction of
  // 1.5 to the right, the value to enter is -1.5.
  changed |= hinted_box("aim_offset", e.aim_offset_deg, w.value - 8, "0", gui::TextKind::Signed);
  unit_after("°");
}

// The result is not "something changed": it is what camera_fields returned, and false for any
// other device. Changes to the rows that share `changed` are told through e.edited.
bool device_rows(DeviceFormEntry& e, const ui::CameraList* cameras, const FieldWidths& w) {
  bool changed = false;
  bool result = false;
  // The name comes first for every kind; the rows after it depend on what the entry says it is or
  // has.
  changed |= box_row({"Name:", "Display name for this device in the UI and logs.", "card_name", {}, {}, us::name_error,
                      gui::TextKind::Words},
                     e.name, w);

  // Gets the entry but not `changed`, as do the trackball's and the camera timing's fields, so
  // edits made there do not pass through the flag of this function.
  if (e.is_camera()) result = camera_fields(e, cameras, w.value, w.area);
  // The five address rows from here to ip_address all edit the same e.address under different
  // labels and checks. If two of these conditions held for one entry, two boxes would work on one
  // text.
  if (e.has_mevo_tuning()) mevo_address(e, w, changed);
  if (e.has_bind_address()) server_bind(e, w, changed);
  if (e.has_pureplay_address()) accessory_rows(e, w, changed);
  if (e.has_ble_address()) ble_address(e, w, changed);
  if (e.has_ip_address()) ip_address(e, w, changed);
  if (e.is_square()) square_rows(e, changed);
  if (e.is_r10()) r10_rows(e, w, changed);
  // Tested a second time on purpose of order: the address stands above with the other addresses,
  // while the long list of tuning rows comes after the rows of the other kinds.
  if (e.has_mevo_tuning()) mevo_rows(e, w, changed);
  if (e.is_trackball()) trackball::fields(e, w.value, w.area);

  if (e.has_camera_timing()) camera_timing_field(e, w.value);
  // Below the rows it is about, and drawn only while the entry reports a refusal.
  if (const auto error = e.driver_error()) driver_error_line(*error);
  // Set and never cleared here: an edit stays marked over the following frames, in which nothing
  // changes.
  if (changed) e.edited = true;
  return result;
}

// --- Output rows ---------------------------------------------------------------------

struct AddressRow {
  // Views of string literals, which live as long as the program, so the struct can be returned by
  // value without owning text.
  std::string_view label;
  std::string_view help;
  std::string_view hover;
};

// Every path returns a row: a kind not named here gets the plain label with no help and no hover
// text. output_rows relies on this when it dereferences the result without a test, so a path that
// returns nothing would need a test there.
std::optional<AddressRow> output_address_row(std::string_view kind) {
  if (kind == "pureplay") {
    return AddressRow{"Address:", "TCP address of Pureplay. Shot data is sent here over Pureplay Connect.",
                      "ip:port (e.g. 127.0.0.1:9760)"};
  }
  if (kind == "webserver") {
    return AddressRow{"Bind Address:",
                      "Address and port the web server listens on, for the dashboard and the API. 0.0.0.0 accepts "
                      "connections from other computers too; 127.0.0.1 only from this one.",
                      "ip:port (e.g. 0.0.0.0:5880)"};
  }
  if (kind == "openconnect_client") {
    return AddressRow{"Address:", "TCP address of the simulator. Shot data is forwarded here as JSON.",
                      "ip:port (e.g. 127.0.0.1:921)"};
  }
  return AddressRow{"Address:", "", ""};
}

// One menu per routing mode. The mode's word and the entry's id together form the menu's id, which
// keeps both the modes of one card and the cards themselves apart.
void routing_row(SoftwareEntry& e, us::RoutingMode mode, const RoutingChoices& routing, float width) {
  label_with(us::routing_label(mode), us::kRoutingHelp);
  // A reference into the entry, which pick_routing may change; the shown text and the current item
  // are therefore worked out before the pick is handled.
  const std::string& monitor = us::monitor_of(e, mode);
  const std::vector<std::string> names = us::routing_items(routing);
  // These views point into `names`, which has to stay alive and unchanged until the menu has been
  // drawn.
  std::vector<std::string_view> items(names.begin(), names.end());
  const std::string id = std::string(us::routing_word(mode)) + "_" + e.id;
  const std::string shown = us::routing_shown(monitor, routing);
  if (auto pick = drop_down(id, shown, width, items, us::routing_current(monitor, routing))) {
    // Takes the picked position together with the same choices the items were built from, since
    // the position means nothing without them.
    us::pick_routing(e, mode, *pick, routing);
  }
}

// The label, then one chip per offered club, going on to further lines
// when the region is full.
void club_row(SoftwareEntry& e, us::ClubRow row, std::string_view label, std::string_view help) {
  label_with(label, help);
  // A chip's text is just the club's name, so this id keeps a club in one row apart from an equal
  // name in the other.
  ImGui::PushID(row == us::ClubRow::Chipping ? "chipping_clubs" : "putting_clubs");
  // Taken before the first chip, because the room that ImGui reports as available shrinks as the
  // cursor moves right.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  bool first = true;
  for (Club club : us::offered_clubs(row)) {
    const bool selected = us::chip_selected(e, row, club);
    theme::Button chip = theme::plain_button(skelder::types::to_string(club));
    chip.font = 12;
    if (selected) {
      chip.fill = kChipOn;
      chip.text_colour = kChipOnText;
    }
    // The width is needed before the chip is drawn, so it is worked out from the text at the
    // chip's own size, 12, and the padding on both sides. Changing chip.font alone would make the
    // line break too early or too late.
    const float chip_w = gui::fonts::text_size(Family::Proportional, 12, chip.text).x +
                         2 * ImGui::GetStyle().FramePadding.x;
    if (!first) {
      // SameLine comes first to find out where the chip would start; if it does not fit, NewLine
      // takes that back. With the edge at 400, a chip 30 wide starting at 375 would end at 405 and
      // goes to the next line. The first chip is exempt, so a narrow region still shows it beside
      // the label.
      ImGui::SameLine();
      if (ImGui::GetCursorScreenPos().x + chip_w > right) {
        ImGui::NewLine();
        field_continue();
      }
    }
    first = false;
    // The chip does not toggle anything itself; click_chip is told the row as well as the club.
    // The colours were chosen before the click, so a changed selection shows from the next frame
    // on.
    if (theme::show(chip).clicked) us::click_chip(e, row, club);
  }
  ImGui::PopID();
}

void output_rows(SoftwareEntry& e, const RoutingChoices& routing, const FieldWidths& w) {
  bool changed = false;
  changed |= box_row({"Name:", "Display name for this integration in the UI and logs.", "card_name", {}, {},
                      us::name_error, gui::TextKind::Words},
                     e.name, w);
  // This kind has a name and nothing else. The mark has to be set before leaving, or a changed
  // name would not be noticed.
  if (e.kind == "random_club") {
    if (changed) e.edited = true;
    return;
  }
  const AddressRow address = *output_address_row(e.kind);
  changed |= box_row({address.label, address.help, "address", {}, address.hover, us::output_address_error}, e.address, w);
  // Set before the routing menus and chips, which are handed the whole entry and do not report
  // through `changed`.
  if (changed) e.edited = true;

  // Both kinds get the routing menus, but only the openconnect_client has the club rows below; a
  // webserver ends with its address.
  if (e.kind == "pureplay" || e.kind == "openconnect_client") {
    for (us::RoutingMode mode : us::kRoutingModes) routing_row(e, mode, routing, w.value);
  }
  if (e.kind == "openconnect_client") {
    club_row(e, us::ClubRow::Chipping, "Chipping Clubs:",
             "When the simulator selects one of these wedges, the launch monitor is set to chipping mode. With no "
             "chipping or putting club, this card does not set the mode.");
    club_row(e, us::ClubRow::Putting, "Putting Clubs:",
             "When the simulator selects the putter, the launch monitor is set to putting mode. With no chipping "
             "or putting club, this card does not set the mode.");
  }
}

}  // namespace

// True can only come from a device, passed on from its camera fields; an output card returns false
// even when it was edited. An entry that is not software must hold a device, since the pointer is
// dereferenced without a test.
bool actor_fields(ui::settings::ActorFormEntry& entry, const RoutingChoices& routing, const ui::CameraList* cameras) {
  // Taken once, before any row is drawn, so the editors of one card line up.
  const FieldWidths w = field_widths();
  if (SoftwareEntry* output = entry.software()) {
    output_rows(*output, routing, w);
    return false;
  }
  return device_rows(*entry.device(), cameras, w);
}

bool card_fields(bool editable, ui::settings::ActorFormEntry& entry, const RoutingChoices& routing,
                 const ui::CameraList* cameras) {
  ImGui::BeginDisabled(!editable);
  // Held in a variable because EndDisabled must run before returning; ImGui expects each
  // BeginDisabled to be closed. A card that is not editable is still drawn in full, greyed and
  // without reacting to input.
  const bool again = actor_fields(entry, routing, cameras);
  ImGui::EndDisabled();
  return again;
}

}  // namespace brivane::dashboard::settings
