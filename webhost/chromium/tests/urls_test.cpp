/*
 * Checks the two-way mapping between the addresses pages see and the reserved localhost names they
 * are served under. An address that one direction cannot map comes back unchanged, not as an
 * error.
 */
#include "quorlin/chromium/engine.hpp"

#include <gtest/gtest.h>

namespace qrl::cdp {
namespace {

TEST(ServedUrls, TheLocalSchemeMapsToReservedNamesAndBack) {
  struct Case {
    const char* page;
    const char* served;
  };
  // The host is lowercased, while an escape such as %2F keeps its spelling. A missing path becomes
  // "/".
  const Case cases[] = {
      {"app://game/ui/index.html?x=1#top", "http://game.quorlin-app.localhost/ui/index.html?x=1#top"},
      {"APP://Game.Two/a%2Fb", "http://game.two.quorlin-app.localhost/a%2Fb"},
      {"app://game", "http://game.quorlin-app.localhost/"},
      {"app://game?q", "http://game.quorlin-app.localhost/?q"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToServedUrl(c.page), c.served) << c.page;
  }
  EXPECT_EQ(ToPageUrl("http://game.quorlin-app.localhost/ui/index.html?x=1#top"), "app://game/ui/index.html?x=1#top");
  EXPECT_EQ(ToPageUrl("http://game.quorlin-app.localhost"), "app://game");
  // Other addresses pass unchanged both ways, including look-alikes.
  for (const char* url : {"https://example.com/", "about:blank", "http://quorlin-app.localhost/x",
                          "http://game.quorlin-app.localhost.evil/x", "data:text/html,hi"}) {
    EXPECT_EQ(ToPageUrl(url), url);
    EXPECT_EQ(ToServedUrl(url), url);
  }
  // Hosts the scheme cannot name are left alone rather than half translated.
  EXPECT_EQ(ToServedUrl("app://user@game/x"), "app://user@game/x");
  EXPECT_EQ(ToServedUrl("app://game:81/x"), "app://game:81/x");
  EXPECT_EQ(ToServedUrl("app:///x"), "app:///x");
  // The second argument replaces app as the local scheme.
  EXPECT_EQ(ToServedUrl("game://a/b", "game"), "http://a.quorlin-app.localhost/b");
}

}  // namespace
}  // namespace qrl::cdp
