// The bus-protocol section: reading and writing the hub's own bus ids.

#include <gtest/gtest.h>

#include <string>

#include "brivane/config/skp_section.hpp"
#include "brivane/testing/settings_roads.hpp"

namespace {

using brivane::config::SkpSection;

// Reads JSON text into the section, writes it back and compares the text, then checks when a
// section counts as default. Failures come back as text starting with "error: ", so one comparison
// covers good and bad input alike.
TEST(SkpSectionJson, ReadAndWriteBack) {
  struct Case {
    const char* input;
    const char* result;
  };
  // Null reads like an absent field, and neither is written back. Unknown names, including
  // "Actor_Id" in other case, are skipped, but a repeated known name fails. In the list form
  // position picks the field, so a null first entry keeps "b2" in the second.
  const Case cases[] = {
      {R"({})", R"({})"},
      {R"({"auto_chip_actor_id":"b2","actor_id":"a1"})", R"({"actor_id":"a1","auto_chip_actor_id":"b2"})"},
      {R"({"auto_chip_actor_id":"b2"})", R"({"auto_chip_actor_id":"b2"})"},
      {R"({"actor_id":null,"auto_chip_actor_id":null})", R"({})"},
      // Ids are taken unchanged, checked or not.
      {R"({"actor_id":" not hex "})", R"({"actor_id":" not hex "})"},
      {R"({"actor_id":"a","Actor_Id":"b","other":[1]})", R"({"actor_id":"a"})"},
      // The list form.
      {R"(["a1","b2"])", R"({"actor_id":"a1","auto_chip_actor_id":"b2"})"},
      {R"([null,"b2"])", R"({"auto_chip_actor_id":"b2"})"},
      // Failures.
      {R"({"actor_id":5})", "error: invalid type: integer `5`, expected a string"},
      {R"({"auto_chip_actor_id":true})", "error: invalid type: boolean `true`, expected a string"},
      {R"({"actor_id":"a","actor_id":"b"})", "error: duplicate field `actor_id`"},
      {R"(["a","b","c"])", "error: invalid length 3, expected fewer elements in array"},
      {R"("a")", R"(error: invalid type: string "a", expected struct SkpSection)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(settings_roads::read_and_write<SkpSection>(c.input), c.result) << c.input;
  }
}

TEST(SkpSection, IsDefault) {
  EXPECT_TRUE(SkpSection{}.is_default());
  // Either id alone is enough to make the section differ from the default.
  EXPECT_FALSE((SkpSection{"a", std::nullopt}.is_default()));
  EXPECT_FALSE((SkpSection{std::nullopt, "b"}.is_default()));
  EXPECT_FALSE((SkpSection{"", std::nullopt}.is_default()));
}

}  // namespace
