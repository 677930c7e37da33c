/*
 * Holds what a device reports about itself and picks a display name from it. The with_ setters
 * chain: on a temporary they move the object along, on an lvalue they copy it first and then use
 * the moving form, so the source stays unchanged. label() and debug_string() read the optional
 * fields set this way.
 */
#include "skelder/driver/values.hpp"

#include <utility>

#include "skelder/textfmt.hpp"

namespace skelder::driver {
namespace {

// Writes its own leading comma, so it must follow a first field. The value is quoted inside
// Some(...), which keeps a text of None apart from an absent one.
void append_optional(std::string& out, std::string_view name,
                     const std::optional<std::string>& value) {
  out += ", ";
  out += name;
  out += ": ";
  if (value) {
    out += "Some(";
    out += textfmt::quoted(*value);
    out += ')';
  } else {
    out += "None";
  }
}

}  // namespace

// Returned by value with *this left moved-from, so go on with the result.
DeviceIdentity DeviceIdentity::with_manufacturer(std::string text) && {
  manufacturer = std::move(text);
  return std::move(*this);
}

DeviceIdentity DeviceIdentity::with_model(std::string text) && {
  model = std::move(text);
  return std::move(*this);
}

DeviceIdentity DeviceIdentity::with_firmware(std::string text) && {
  firmware = std::move(text);
  return std::move(*this);
}

DeviceIdentity DeviceIdentity::with_label(std::string text) && {
  label_override = std::move(text);
  return std::move(*this);
}

DeviceIdentity DeviceIdentity::with_manufacturer(std::string text) const& {
  return DeviceIdentity(*this).with_manufacturer(std::move(text));
}

DeviceIdentity DeviceIdentity::with_model(std::string text) const& {
  return DeviceIdentity(*this).with_model(std::move(text));
}

DeviceIdentity DeviceIdentity::with_firmware(std::string text) const& {
  return DeviceIdentity(*this).with_firmware(std::move(text));
}

DeviceIdentity DeviceIdentity::with_label(std::string text) const& {
  return DeviceIdentity(*this).with_label(std::move(text));
}

// An override wins even when it is an empty string. device is the last resort, used if neither
// manufacturer nor model is present.
std::string DeviceIdentity::label() const {
  if (label_override) {
    return *label_override;
  }
  if (manufacturer && model) {
    return *manufacturer + ' ' + *model;
  }
  if (manufacturer) {
    return *manufacturer;
  }
  if (model) {
    return *model;
  }
  return device;
}

std::string DeviceIdentity::debug_string() const {
  std::string out = "DeviceIdentity { device: ";
  out += textfmt::quoted(device);
  append_optional(out, "manufacturer", manufacturer);
  append_optional(out, "model", model);
  append_optional(out, "firmware", firmware);
  append_optional(out, "label", label_override);
  out += " }";
  return out;
}

std::string_view to_text(Activity activity) {
  // Whatever is not Busy reads as idle.
  return activity == Activity::Busy ? "busy" : "idle";
}

}  // namespace skelder::driver
