/*
 * Checks the table of device presets and the lists drawn from it: the add menu of a settings
 * section, the options of the welcome page, and the test for two presets that use the same
 * connection. The lists hold pointers to presets in menu order, and later tests pick presets by
 * their position in it.
 */
#include "brivane/ui/settings/presets.hpp"

#include <gtest/gtest.h>


namespace brivane::ui {
namespace {

std::vector<std::string_view> labels(const std::vector<const AddPreset*>& list) {
  std::vector<std::string_view> out;
  for (const auto* p : list) out.push_back(p->label);
  return out;
}

using Labels = std::vector<std::string_view>;

TEST(Presets, AddMenus) {
  // In the monitor section the flag decides whether Trackball is listed, and nothing else changes.
  EXPECT_EQ(labels(offered(1, true)), (Labels{"Mevo", "R10", "Square Golf Omni", "ExPutt", "Trackball",
                                              "Open Connect Server"}));
  EXPECT_EQ(labels(offered(1, false)), (Labels{"Mevo", "R10", "Square Golf Omni", "ExPutt", "Open Connect Server"}));
  EXPECT_EQ(labels(offered(2, false)), (Labels{"Camera"}));
  EXPECT_EQ(labels(offered(3, false)), (Labels{"GSPro (Open Connect)", "Pureplay (Open Connect)",
                                               "Muni Golf (Open Connect)", "Pureplay Accessory"}));
  EXPECT_TRUE(offered(0, true).empty());
  EXPECT_TRUE(offered(4, true).empty());

  const AddPreset& mevo = *offered(1, true)[0];
  EXPECT_EQ(mevo.kind, "mevo");
  EXPECT_EQ(mevo.name, "Mevo WiFi");
  EXPECT_EQ(mevo.connection(), "192.168.2.1:5100");
  EXPECT_EQ(mevo.title(), "FlightScope Mevo / Mevo+ / Xi");
  EXPECT_EQ(offered(1, true)[1]->title(), "R10");
  // Six monitor, one camera and four software presets; a new preset has to raise this count.
  EXPECT_EQ(presets().size(), 11u);
}

TEST(Presets, WelcomeOptions) {
  // The accessory is listed with the monitors here, not with the software as in the add menu.
  EXPECT_EQ(labels(welcome_options(1, true)), (Labels{"Mevo", "R10", "Square Golf Omni", "ExPutt", "Trackball",
                                                      "Open Connect Server", "Pureplay Accessory"}));
  EXPECT_EQ(labels(welcome_options(1, false)), (Labels{"Mevo", "R10", "Square Golf Omni", "ExPutt",
                                                       "Open Connect Server", "Pureplay Accessory"}));
  EXPECT_EQ(labels(welcome_options(3, true)), (Labels{"GSPro (Open Connect)", "Pureplay (Open Connect)",
                                                      "Muni Golf (Open Connect)"}));
  EXPECT_TRUE(welcome_options(2, true).empty());
}

TEST(Presets, SameConnection) {
  auto software = offered(3, true);
  const AddPreset &gspro = *software[0], &pureplay = *software[1], &muni = *software[2];
  EXPECT_TRUE(gspro.same_connection(pureplay));
  EXPECT_TRUE(pureplay.same_connection(gspro));
  EXPECT_FALSE(gspro.same_connection(gspro));
  EXPECT_FALSE(gspro.same_connection(muni));
  // Two presets without an address never share one.
  auto monitors = offered(1, true);
  // The copy gets another label so that it does not count as the preset itself; the missing
  // address is then what decides.
  AddPreset r10_again = *monitors[1];
  r10_again.label = "R10 again";
  EXPECT_FALSE(monitors[1]->same_connection(r10_again));
  // Same address, other kind.
  AddPreset server = *monitors[5];
  server.address = gspro.address;
  EXPECT_FALSE(server.same_connection(gspro));
}

}  // namespace
}  // namespace brivane::ui
