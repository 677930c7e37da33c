#include "brivane/dashboard/wizard_page.hpp"

#include <gtest/gtest.h>

#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

constexpr std::string_view kSkip = "Skip — configure manually";

struct WizardPage : testing::DashFixture {
  WizardPage() {
    load(config::BrivaneConfig{});
    d.set_bare(false);
    draw([this] { wizard_page(*app); });
  }
};

TEST_F(WizardPage, NothingTickedOffersOnlyTheSkipLink) {
  EXPECT_FALSE(item("Get Started").enabled);
  ASSERT_TRUE(has(kSkip));
  // A click on the disabled button posts nothing.
  d.click("Get Started");
  EXPECT_EQ(http->count("POST", "/api/settings"), 0u);

  d.click(kSkip);
  EXPECT_TRUE(app->has_cards);
  EXPECT_EQ(app->page, ui::Page::Settings);
}

TEST_F(WizardPage, TicksFollowTheirConnectionAndGetStartedSavesOnce) {
  EXPECT_TRUE(has("FlightScope Mevo / Mevo+ / Xi"));  // the wizard's own title
  d.click("GSPro (Open Connect)");
  d.frame();
  EXPECT_EQ(app->wizard_picks, (std::set<std::string>{"GSPro (Open Connect)"}));
  EXPECT_FALSE(has(kSkip));
  EXPECT_TRUE(item("Get Started").enabled);

  // Pureplay over Open Connect claims the same connection: GSPro is unticked.
  d.click("Pureplay (Open Connect)");
  d.click("FlightScope Mevo / Mevo+ / Xi");
  EXPECT_EQ(app->wizard_picks, (std::set<std::string>{"Pureplay (Open Connect)", "Mevo"}));

  d.click("Get Started");
  EXPECT_EQ(http->count("POST", "/api/settings"), 1u);
  EXPECT_TRUE(app->wizard_saving);
  d.frame();
  EXPECT_FALSE(item("Get Started").enabled);
  d.click("Get Started");
  EXPECT_EQ(http->count("POST", "/api/settings"), 1u);

  // A failed save shows the status and the hub's text on the save-error
  // line under the button; the ticks stay.
  app->wizard_saving = false;
  app->wizard_error = "400 bad address";
  d.frame();
  EXPECT_GT(item("Save failed: 400 bad address").rect.Min.y, item("Get Started").rect.Max.y);
  EXPECT_TRUE(item("Get Started").enabled);
  EXPECT_EQ(app->wizard_picks.size(), 2u);
}

TEST_F(WizardPage, AnOptionsHintShowsOnHover) {
  ASSERT_TRUE(d.hover("Open Connect Server"));
  d.frame();
  EXPECT_TRUE(tooltip_shows(
      "For other launch monitor software that sends its shots over GSPro Open Connect: point it at brivane. "
      "brivane binds port 921, so to run GSPro on the same host, move it to 922 with OpenAPIUseAltPort."));
}

}  // namespace
}  // namespace brivane::dashboard
