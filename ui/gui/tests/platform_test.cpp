#include "brivane/gui/platform.hpp"

#include <gtest/gtest.h>

namespace brivane::gui {
namespace {

TEST(Platform, OnlyWebLinksWithoutBlanksOrControlsAreOpened) {
  struct Case {
    const char* url;
    bool openable;
  } cases[] = {
      {"http://127.0.0.1:5880/", true},
      {"https://example.org/docs?a=1&b=2", true},
      {"file:///etc/passwd", false},
      {"--help", false},
      {"javascript:alert(1)", false},
      {"http://example.org/ a", false},
      {"http://example.org/\n--x", false},
      {"HTTP://example.org", false},
      {"", false},
  };
  // A failing row is named by its address.
  for (const auto& c : cases) EXPECT_EQ(openable_url(c.url), c.openable) << c.url;
}

}  // namespace
}  // namespace brivane::gui
