/*
 * Checks how a DeviceIdentity chooses its label, how its with_ builders copy, and how it prints.
 * label() prefers an explicit label, then manufacturer and model, and falls back to the device id.
 */
#include "skelder/driver/values.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using skelder::driver::DeviceIdentity;

// Manufacturer and model are joined by one blank when both are present, and either can stand
// alone. Firmware never affects the label.
TEST(DeviceIdentity, Label) {
  const DeviceIdentity bare("SN-0042");
  struct Case {
    DeviceIdentity id;
    const char* label;
  };
  const Case cases[] = {
      {bare, "SN-0042"},
      {bare.with_firmware("1.2"), "SN-0042"},
      {bare.with_model("Mevo+"), "Mevo+"},
      {bare.with_manufacturer("FlightScope"), "FlightScope"},
      {bare.with_manufacturer("FlightScope").with_model("Mevo+"), "FlightScope Mevo+"},
      {bare.with_manufacturer("FlightScope").with_model("Mevo+").with_label("Bay 3"), "Bay 3"},
      {bare.with_label("Bay 3"), "Bay 3"},
      {bare.with_label(""), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.id.label(), c.label) << c.id.debug_string();
  }
}

// Each builder returns a changed copy, so a keeps "one" after b is derived from it, and fields
// nobody set stay empty.
TEST(DeviceIdentity, BuildersReplaceAndLeaveTheSourceAlone) {
  const DeviceIdentity a = DeviceIdentity("dev").with_model("one");
  const DeviceIdentity b = a.with_model("two");
  EXPECT_EQ(a.model, "one");
  EXPECT_EQ(b.model, "two");
  EXPECT_NE(a, b);
  EXPECT_EQ(b, DeviceIdentity("dev").with_model("two"));
  EXPECT_FALSE(b.manufacturer);
  EXPECT_FALSE(b.firmware);
  EXPECT_FALSE(b.label_override);
}

// Optional fields print as Some or None, and quotes inside a value are escaped.
TEST(DeviceIdentity, DebugStringNamesEveryFieldInOrder) {
  const auto id = DeviceIdentity("AA:BB").with_manufacturer("Acme").with_firmware("v\"2\"");
  EXPECT_EQ(id.debug_string(),
            "DeviceIdentity { device: \"AA:BB\", manufacturer: Some(\"Acme\"), model: None, "
            "firmware: Some(\"v\\\"2\\\"\"), label: None }");
}

}  // namespace
