// The address rules applied to a whole settings document.

#include <gtest/gtest.h>

#include "brivane/address.hpp"
#include "brivane/config/root.hpp"

namespace {

using namespace brivane;
using config::BrivaneConfig;

// Only the address and the switch differ from a new section, so a clash in these tests comes from
// those two values.
config::devices::MevoSection mevo(const char* address, bool enabled = true) {
  auto s = config::devices::MevoSection::new_section();
  s.driver.address = address;
  s.enabled = enabled;
  return s;
}

TEST(SettingsAddress, ClashingCardsAreTurnedOffInIndexOrder) {
  BrivaneConfig doc;
  doc.mevo.emplace("10", mevo("192.168.2.1:5100"));
  // Card 2 is added after card 10 and has spaces around its address. It still clashes, so the
  // comparison ignores the spaces, and it keeps its place because 2 comes before 10 as a number.
  doc.mevo.emplace("2", mevo(" 192.168.2.1:5100 "));
  doc.mevo.emplace("3", mevo("192.168.2.9:5100"));
  auto clashes = records::demote_clashing<BrivaneConfig>(doc, nullptr);
  ASSERT_EQ(clashes.size(), 1u);
  EXPECT_EQ(clashes[0].card, "mevo.10");
  EXPECT_EQ(clashes[0].other, "mevo.2");
  EXPECT_FALSE(doc.mevo.at("10").enabled);
  EXPECT_TRUE(doc.mevo.at("2").enabled);
  EXPECT_TRUE(doc.mevo.at("3").enabled);

  // Turning the card back on would clash again.
  BrivaneConfig next = doc.clone();
  ASSERT_TRUE(records::set_actor_enabled(next, "mevo.10", true));
  // The check gets both documents: mevo.10 is on in next and off in doc, so it counts as one card
  // being turned on into a clash.
  EXPECT_EQ(records::enable_clashes(next, doc).size(), 1u);
  EXPECT_FALSE(records::set_actor_enabled(next, "webserver.0", false));
  EXPECT_FALSE(records::set_actor_enabled(next, "mevo.99", false));
  EXPECT_TRUE(records::address_clash(next, "mevo.10"));
}

TEST(SettingsAddress, DefaultAddressesCollide) {
  BrivaneConfig doc;
  doc.mevo.emplace("0", mevo(""));
  auto s = mevo("192.168.2.1:5100");
  doc.mevo.emplace("1", s);
  const auto clash = records::address_clash(doc, "mevo.1");
  ASSERT_TRUE(clash);
  EXPECT_EQ(clash->other, "mevo.0");
  EXPECT_EQ(clash->address, "192.168.2.1:5100");
}

}  // namespace
