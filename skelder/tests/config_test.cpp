// Reading driver settings sections, with the mock monitor's settings as the
// settings type.

#include <gtest/gtest.h>

#include "skelder/mock_config.hpp"

namespace {

using namespace skelder;
using config::ConfigError;
using mock::MockConfig;

// Runs the whole path from JSON text to checked settings. Failures to read and failures to
// validate both come back as the same ConfigError, so a caller cannot tell them apart by type.
std::expected<MockConfig, ConfigError> read(const char* table) {
  return config::from_map<MockConfig>(json::Value::parse(table));
}

// A settings type with a nested table, to see dotted paths.
struct Inner {
  double a = 0;
  bool operator==(const Inner&) const = default;
};
struct Outer {
  Inner inner;
  double b = 0;
  double c = 0;
  static Outer example() { return {}; }
  // This rule spans two fields, so there is no single key to blame and the error carries no field.
  // With b = 2 and c = 1 it fails although each value is fine alone.
  std::expected<void, ConfigError> validate() const {
    if (b > c) return std::unexpected(ConfigError{"b must not exceed c", std::nullopt});
    return {};
  }
  bool operator==(const Outer&) const = default;
};

}  // namespace

// A specialisation has to stand in a namespace that encloses the template's own, so the unnamed
// namespace is closed before this point and opened again after it.
template <>
struct skelder::json::RecordInfo<Inner> {
  // The name is visible to users: it appears in the error text as "expected struct Inner".
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields = field_list(field<Def, Always>("a", &Inner::a));
};
template <>
struct skelder::json::RecordInfo<Outer> {
  static constexpr std::string_view name = "Outer";
  static constexpr auto fields = field_list(
      field<Def, Always>("inner", &Outer::inner),
      field<Def, Always>("b", &Outer::b),
      field<Def, Always>("c", &Outer::c)
  );
};

namespace {

TEST(Config, EmptySectionReadsDefaultsAndWritesBackEmpty) {
  auto c = read("{}");
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, MockConfig{});
  EXPECT_EQ(json::to_json(*c), "{}");
  // Writing back keeps only what differs from the defaults, so arm_delay_s disappears here. The
  // unknown key "other" is accepted while reading but is not carried along.
  EXPECT_EQ(json::to_json(*read(R"({"arm_delay_s":2.0,"serial":"X7","other":1})")), R"({"serial":"X7"})");
  // Zero is not the default of this field, so it is kept. An integer is accepted for a
  // floating-point field and comes back as 0.0.
  EXPECT_EQ(json::to_json(*read(R"({"post_shot_delay_s":0})")), R"({"post_shot_delay_s":0.0})");
}

TEST(Config, ReadingErrorsNameTheKey) {
  auto one = read(R"({"arm_delay_s":"soon"})");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().to_string(), R"(arm_delay_s: invalid type: string "soon", expected f64)");
  // With two bad keys the first in byte order is named.
  auto two = read(R"({"shot_interval_s":true,"arm_delay_s":[]})");
  // The text has shot_interval_s first, so the answer does not depend on the order in which the
  // keys were written.
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().field, "arm_delay_s");
  EXPECT_EQ(read(R"({"serial":5})").error().to_string(), "serial: invalid type: integer `5`, expected a string");
  EXPECT_TRUE(read(R"({"serial":null})"));

  auto nested = config::from_map<Outer>(json::Value::parse(R"({"inner":{"a":"x"}})"));
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().to_string(), R"(inner.a: invalid type: string "x", expected f64)");
  // When the table itself has the wrong type, the path stops at its own key.
  auto not_object = config::from_map<Outer>(json::Value::parse(R"({"inner":3})"));
  ASSERT_FALSE(not_object);
  EXPECT_EQ(not_object.error().to_string(), "inner: invalid type: integer `3`, expected struct Inner");
}

TEST(Config, ValidationErrorsComeAfterReading) {
  // One value just outside each end of the range. Both ends themselves are allowed, as 0 and 86400
  // below show.
  for (const char* bad : {R"({"shot_interval_s":-1})", R"({"shot_interval_s":86401})"}) {
    auto c = read(bad);
    ASSERT_FALSE(c) << bad;
    EXPECT_EQ(c.error().to_string(), "shot_interval_s: must be 0 to 86400");
  }
  EXPECT_TRUE(read(R"({"shot_interval_s":86400,"arm_delay_s":0})"));
  // Several out of range: the first in field order.
  EXPECT_EQ(read(R"({"post_shot_delay_s":-1,"ball_ready_delay_s":-1})").error().field, "ball_ready_delay_s");
  // JSON cannot carry NaN, so validate is called directly. Every ordered comparison with NaN is
  // false, so a check written as "below 0 or above 86400" would let it through.
  MockConfig nan;
  nan.arm_delay_s = std::nan("");
  EXPECT_EQ(nan.validate().error().field, "arm_delay_s");
  // Fine alone, wrong together: no field.
  auto whole = config::from_map<Outer>(json::Value::parse(R"({"b":2,"c":1})"));
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().to_string(), "b must not exceed c");
}

TEST(Config, RestartNeededAndDefaults) {
  MockConfig a;
  EXPECT_FALSE(config::restart_needed(a, a));
  MockConfig b = a;
  b.serial = "X";
  EXPECT_TRUE(config::restart_needed(a, b));
  MockConfig nan;
  nan.shot_interval_s = std::nan("");
  // NaN differs from itself, so even identical settings ask for a restart.
  EXPECT_TRUE(config::restart_needed(nan, nan));
  EXPECT_TRUE(config::is_default(0.0));
  EXPECT_FALSE(config::is_default(1.0));
  EXPECT_TRUE(config::is_default_value(30.0, 30.0));
  EXPECT_EQ(MockConfig::example().serial, "");
  // An empty path returns the value unwrapped; otherwise the first name becomes the outermost
  // table.
  EXPECT_TRUE(config::nest({}, json::Value(1)) == json::Value(1));
  EXPECT_EQ(config::nest({"a", "b"}, json::Value(1)).dump(), R"({"a":{"b":1}})");
}

}  // namespace
