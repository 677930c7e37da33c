#pragma once
// The rows of a camera card's form below its Name row (the camera picked
// from the hub's camera list, rotation, position, video mode, latency, yaw
// and pitch) and the "Camera timing:" row of every launch monitor's card.
// They edit the card's form entry in memory and mark it edited.

namespace brivane::ui {
struct CameraList;
namespace settings {
struct DeviceFormEntry;
}
}  // namespace brivane::ui

namespace brivane::dashboard::settings {

// The camera card's rows; `cameras` is the page's camera list state (null:
// nothing known yet). `width` is the card's value width and `wide_width`
// that plus the item spacing and the trailing slot. True when the user
// asked in this frame to look for cameras again.
bool camera_fields(ui::settings::DeviceFormEntry& entry, const ui::CameraList* cameras, float width,
                   float wide_width);

// The impact-lead row, its box hinting the kind's default lead.
void camera_timing_field(ui::settings::DeviceFormEntry& entry, float width);

}  // namespace brivane::dashboard::settings
