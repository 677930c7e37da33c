#pragma once
// The rules of a camera card's rows and of every launch monitor's camera
// timing row: the camera picked from the hub's camera list and what its
// menu shows, the video-mode choices, and each row's error line.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brivane::records {
struct CameraListEntry;
}
namespace brivane::ui {
struct CameraList;
}

namespace brivane::ui::settings {

struct CameraFields;

// --- The camera picked -------------------------------------------------------

// The first camera of the list whose id is the camera text byte for byte;
// null without a list or such a camera.
const records::CameraListEntry* matched_camera(const CameraList& cameras, std::string_view camera);
// The Camera menu's closed text: the matched camera's name, else the saved
// name or the camera text followed by " (not connected)", else "Pick a camera".
std::string camera_shown(const CameraFields& fields, const CameraList& cameras);
// A camera's item in the Camera menu: its name, and " (in use by <card>)"
// when another card than `card_key` records from it.
std::string camera_item_text(const records::CameraListEntry& camera, std::string_view card_key);
// Picks the camera: its id and name, and "auto" for a mode it does not
// list; false (nothing changed) when it is already the picked one.
bool pick_camera(CameraFields& fields, const records::CameraListEntry& camera);
// The text the Camera menu shows in place of an absent or empty list.
std::string_view empty_camera_list_text(const CameraList& cameras);
// The error lines under the Camera row, in order: the camera list's fetch
// error, a missing pick, the matched camera's own error.
std::vector<std::string> camera_errors(const CameraFields& fields, const CameraList& cameras);

// --- Rotation and position ---------------------------------------------------

inline constexpr std::array<std::uint16_t, 4> kRotations{0, 90, 180, 270};
// "0°", "90°", "180°", "270°".
std::span<const std::string> rotation_texts();
// The segment of the rotation; none for a rotation of no segment.
std::optional<int> rotation_segment(std::uint16_t rotation_deg);
std::optional<std::string_view> rotation_error(std::uint16_t rotation_deg);
// "Target Line", "Golfer Front", "Golfer Back", "Overhead".
std::span<const std::string_view> position_texts();
// The text of a position index; empty for an index of no position.
std::string_view position_text(std::uint8_t position);

// --- Video mode ---------------------------------------------------------------

// "Auto" for exactly "auto"; otherwise every "x" shown as "×" and every "@"
// as " @ ": 1280x720@60 shows as 1280×720 @ 60.
std::string mode_display(std::string_view mode);
// The mode menu's items: "auto", the mode text itself when it is not
// "auto" and the matched camera does not list it, then every mode of the
// matched camera in its order.
std::vector<std::string> mode_choices(std::string_view mode, const records::CameraListEntry* matched);
std::optional<std::string_view> mode_error(std::string_view mode);

// --- Number rows ----------------------------------------------------------------

// Each row's error line: a text that is not empty and no number, or a
// number out of the row's range; none for an empty text.
std::optional<std::string> latency_error(std::string_view text);
std::optional<std::string> angle_error(std::string_view text);
std::optional<std::string> impact_lead_error(std::string_view text);
// The camera timing box's hint: the kind's default impact lead (up to four
// decimals); none for a kind without one.
std::optional<std::string> impact_lead_hint(std::string_view kind);

}  // namespace brivane::ui::settings
