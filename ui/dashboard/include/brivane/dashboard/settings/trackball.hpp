#pragma once
// The rows of a trackball card's form: the device, the starting club, the
// number boxes of the input and the tuning, the curve, the mirroring and,
// in a section of its own, the swing detection thresholds. They edit the
// entry's trackball form (made from the defaults on first use) and mark
// the entry edited.

namespace brivane::ui::settings {
struct DeviceFormEntry;
struct TrackballField;
}  // namespace brivane::ui::settings

namespace brivane::dashboard::settings::trackball {

// Every row; `width` is the card's value width and `wide_width` that plus
// the item spacing and the trailing slot.
void fields(ui::settings::DeviceFormEntry& entry, float width, float wide_width);

// One number row: its label, its box (hinting the default) and its unit.
void number_field(ui::settings::DeviceFormEntry& entry, const ui::settings::TrackballField& field, float width);

}  // namespace brivane::dashboard::settings::trackball
