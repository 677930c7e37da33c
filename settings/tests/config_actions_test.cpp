// The settings command carries whole values of each kind.

#include <gtest/gtest.h>

#include "brivane/config/actions.hpp"

namespace {

using namespace brivane::config;

TEST(ConfigActions, CarryWholeValues) {
  ConfigAction upsert = action::UpsertMockMonitor{"0", devices::MockMonitorSection{}};
  // Stops the test before std::get, which would throw on another alternative.
  ASSERT_TRUE(std::holds_alternative<action::UpsertMockMonitor>(upsert));
  EXPECT_EQ(std::get<action::UpsertMockMonitor>(upsert).id, "0");

  BrivaneConfig doc = BrivaneConfig::default_document();
  // The action gets a clone, so doc is still whole for the comparison below.
  ConfigAction all = action::ReplaceAll{doc.clone()};
  EXPECT_TRUE(std::get<action::ReplaceAll>(all).config == doc);

  ConfigAction grouping = action::SetShotGrouping{brivane::records::ShotGrouping::BySet};
  // An enum value has to come back unchanged through the variant as well.
  EXPECT_EQ(std::get<action::SetShotGrouping>(grouping).grouping, brivane::records::ShotGrouping::BySet);
}

}  // namespace
