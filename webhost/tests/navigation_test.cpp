/*
 * Checks how load requests get their numbers and how engine events are matched to them. The first
 * tests call the URL helpers and the NavigationTracker directly. The rest run a whole controller
 * through the Navigation fixture: Send dispatches a command, the test fires the browser's events
 * by hand through the events pointer, and Event or Drain reads what the game would receive. The
 * document loaded in SetUp holds number 1, so the first navigation command of each fixture test
 * gets number 2.
 */
#include <gtest/gtest.h>

#include <thread>

#include "quorlin/navigation.hpp"
#include "support/host_fixture.hpp"

namespace qrl {
namespace {

using namespace std::chrono_literals;
using testing::HostFixture;

TEST(UrlEqualsTest, IgnoresFragmentsAndOneTrailingSlashOnly) {
  struct Case { const char* a; const char* b; bool equal; } cases[] = {
      {"http://a/b", "http://a/b#x", true},   {"http://a/b", "http://a/b/", true},
      {"http://a/b", "http://a/b/#x", true},  {"/", "/", true},
      {"/", "", false},                       {"", "", true},
      {"http://a/B", "http://a/b", false},    {"http://a/b//", "http://a/b", false},
      {"http://a/%41", "http://a/A", false},  {"http://a:80/", "http://a/", false},
      {"#x", "", true},
  };
  for (auto [a, b, equal] : cases) EXPECT_EQ(UrlEquals(a, b), equal) << a << " vs " << b;
}

TEST(HtmlDataUrl, FitsUpToTheLimitAndEncodesBase64) {
  EXPECT_EQ(*BuildHtmlDataUrl("hi!"), "data:text/html;charset=utf-8;base64,aGkh");
  EXPECT_EQ(*BuildHtmlDataUrl(""), "data:text/html;charset=utf-8;base64,");
  EXPECT_EQ(Base64Encode("a"), "YQ==");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
  // The length is given because the text holds a zero byte, where a plain C string would end.
  EXPECT_EQ(Base64Encode(std::string("\xff\x00\x80", 3)), "/wCA");
  // The prefix takes 36 characters. 1,572,837 bytes are 524,279 groups of three, each encoded as
  // four characters: 2,097,116 + 36 = 2,097,152, exactly the limit. One byte more opens another
  // group of four, which gives 2,097,156.
  EXPECT_EQ(HtmlDataUrlLength(1'572'837), 2'097'152u);
  EXPECT_TRUE(BuildHtmlDataUrl(std::string(1'572'837, 'a')));
  EXPECT_EQ(HtmlDataUrlLength(1'572'838), 2'097'156u);
  EXPECT_FALSE(BuildHtmlDataUrl(std::string(1'572'838, 'a')));
}

TEST(MatchLoadStartTest, SettlesTheMatchAndEverythingOlder) {
  NavigationTracker nav;
  nav.navigation = 4;
  // Entries run from oldest to newest. Number 3 has no address, so a load start cannot find it by
  // URL.
  nav.pending = {{2, "http://a/", false}, {3, "", false}, {4, "http://b/", false}};
  EXPECT_EQ(nav.MatchLoadStart("http://a/#top"), 2);
  ASSERT_EQ(nav.pending.size(), 2u) << "newer entries stay pending";
  EXPECT_EQ(nav.pending.front().number, 3);
  // Matching 4 also drops 3, which is older and got no load start of its own.
  EXPECT_EQ(nav.MatchLoadStart("http://b"), 4);
  EXPECT_TRUE(nav.pending.empty());

  nav.pending = {{5, "http://a/", false}};
  // The navigation field still holds 4, so the answer is not read from entry 5, which is dropped
  // all the same.
  EXPECT_EQ(nav.MatchLoadStart("http://elsewhere/"), 4) << "no match: the latest number";
  EXPECT_TRUE(nav.pending.empty());
  EXPECT_EQ(nav.MatchLoadStart("http://x/"), 4) << "nothing pending: the latest number";
}

class Navigation : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    view = &MakeView(1, R"(,"url":"http://start/")");
    events = &engine.EventsAt(0);
    // The first document loads.
    events->OnBeforeBrowse("http://start/");
    // Start and stop are both fired so that request 1 is settled. Left pending, it could be
    // matched or kept in the middle of a test.
    events->OnLoadStart("http://start/");
    events->OnLoadingStateChange(false, false, false);
    Pump();
    Drain();
    // Creating the view may record calls too; clearing them lets tests compare the whole list.
    view->calls.clear();
  }
  // Both pointers are borrowed. The engine's created list owns the objects, and it lives as long
  // as the fixture.
  testing::FakeView* view = nullptr;
  ViewEvents* events = nullptr;
};

TEST_F(Navigation, ALoadedUrlCarriesItsNumberInEveryLaterEvent) {
  Send(R"({"type":"loadUrl","viewId":1,"url":"http://next/"})");
  EXPECT_EQ(view->calls, (std::vector<std::string>{"LoadUrl http://next/"}));
  // The old page is still showing, yet its events already carry 2: the number changes when the
  // command is taken, not when the new document starts.
  events->OnTitleChange("old page still");
  EXPECT_EQ(Event("titleChanged")["navigation"], 2);
  events->OnBeforeBrowse("http://next/");
  events->OnLoadStart("http://next/");
  events->OnLoadEnd("http://next/", 200);
  EXPECT_EQ(Event("loadStarted"), Json::parse(R"({"type":"loadStarted","viewId":1,"navigation":2,"url":"http://next/"})"));
  EXPECT_EQ(Event("loadFinished"), Json::parse(R"({"type":"loadFinished","viewId":1,"navigation":2,
      "url":"http://next/","httpStatus":200})"));
}

TEST_F(Navigation, OverlappingRequestsAreToldApartByTheirNumbers) {
  Send(R"({"type":"loadUrl","viewId":1,"url":"http://a/"})");
  Send(R"({"type":"loadUrl","viewId":1,"url":"http://b/"})");
  // The start is matched by address, so it gets 2 although 3 is already the latest number.
  events->OnLoadStart("http://a/");
  EXPECT_EQ(Event("loadStarted")["navigation"], 2);
  events->OnLoadStart("http://b/");
  EXPECT_EQ(Event("loadStarted")["navigation"], 3);
  EXPECT_TRUE(Client(1).Navigation().pending.empty());
  // Nothing is pending for a load the page began itself, so it goes under the last number given
  // out.
  events->OnLoadStart("http://page-navigated-itself/");
  EXPECT_EQ(Event("loadStarted")["navigation"], 3);
}

TEST_F(Navigation, RequestsThatCannotBeCarriedOutAreKept) {
  // Each command uses up a number even when nothing can be loaded. The fake reports canGoBack and
  // canGoForward as false, and the first case has no url.
  struct Case { const char* command; std::int32_t number; } cases[] = {
      {R"({"type":"loadUrl","viewId":1})", 2},
      {R"({"type":"goBack","viewId":1})", 3},
      {R"({"type":"goForward","viewId":1})", 4},
      {R"({"type":"loadHtml","viewId":1,"html":7})", 5},  // not a string: empty html, which loads
  };
  for (int i = 0; i < 3; ++i) {
    Send(cases[i].command);
    Json want = Json::parse(R"({"type":"documentKept","viewId":1,"url":"http://start/"})");
    want["navigation"] = cases[i].number;
    EXPECT_EQ(Event("documentKept"), want) << cases[i].command;
  }
  EXPECT_TRUE(view->calls.empty());
  Send(cases[3].command);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"LoadUrl data:text/html;charset=utf-8;base64,"}));

  // With no address in the main frame there is nothing to reload. The four commands above took 2
  // to 5, so this one is 6.
  view->url.clear();
  Send(R"({"type":"reload","viewId":1})");
  EXPECT_EQ(Event("documentKept")["navigation"], 6);
}

TEST_F(Navigation, AnOversizedHtmlDocumentWarnsAndIsKept) {
  Send(Json{{"type", "loadHtml"}, {"viewId", 1}, {"html", std::string(1'572'838, 'a')}});
  // Event throws away the frames it skips, so reading the log first also checks that the warning
  // comes before documentKept.
  auto log = Event("log");
  EXPECT_EQ(log["level"], "warning");
  EXPECT_EQ(log["message"], "loadHtml document is too large for a data: URL (2097156 characters encoded, limit "
                            "2097152); serve it with mapLocalHost");
  EXPECT_EQ(Event("documentKept")["navigation"], 2);
  EXPECT_TRUE(view->calls.empty());
}

TEST_F(Navigation, WhileLoadingAnImpossibleRequestWaitsForTheStop) {
  // As long as the view reports loading, the running load may still change the document, so no
  // documentKept is sent yet.
  view->loading = true;
  Send(R"({"type":"goBack","viewId":1})");
  EXPECT_TRUE(Drain().empty());
  // The fake does not link its flag to its events, so the test has to change the flag and fire the
  // stop itself.
  view->loading = false;
  events->OnLoadingStateChange(false, false, false);
  Pump();
  // From here on, events names the drained frames and hides the fixture's pointer.
  auto events = Drain();
  EXPECT_EQ(Types(events), (std::vector<std::string>{"loadingState", "documentKept"}));
  EXPECT_EQ(events[1]["navigation"], 2);
}

TEST_F(Navigation, AFragmentChangeIsSettledByTheAddressChange) {
  Send(R"({"type":"loadUrl","viewId":1,"url":"http://start/#part"})");
  // LoadUrl on the fake only records the call, so the new address is set by hand before the event
  // reports it. No load start follows a fragment change, and request 2 ends as documentKept.
  view->url = "http://start/#part";
  events->OnAddressChange("http://start/#part");
  Pump();
  auto got = Drain();
  EXPECT_EQ(Types(got), (std::vector<std::string>{"urlChanged", "documentKept"}));
  EXPECT_EQ(got[1]["navigation"], 2);
}

TEST_F(Navigation, AFailedLoadSettlesEverythingAndAnAbortSendsNothing) {
  Send(R"({"type":"loadUrl","viewId":1,"url":"http://a/"})");
  Send(R"({"type":"loadUrl","viewId":1,"url":"http://b/"})");
  // An abort of the first load is what a second request normally causes, so the game is told
  // nothing about it.
  events->OnLoadError(-3, "ERR_ABORTED", "http://a/");
  EXPECT_TRUE(Drain().empty());
  // The failure belongs to request 3 and settles the older 2 as well. The failed load counts as
  // the current document, hence documentNavigation 3.
  events->OnLoadError(-105, "ERR_NAME_NOT_RESOLVED", "http://b/");
  EXPECT_EQ(Event("loadFailed"), Json::parse(R"({"type":"loadFailed","viewId":1,"navigation":3,"url":"http://b/",
      "errorCode":-105,"errorText":"ERR_NAME_NOT_RESOLVED"})"));
  EXPECT_TRUE(Client(1).Navigation().pending.empty());
  EXPECT_EQ(Client(1).Navigation().documentNavigation, 3);
}

TEST_F(Navigation, ADroppedRequestIsLoadedOnceMoreThenKept) {
  Send(R"({"type":"loadUrl","viewId":1,"url":"http://dropped/"})");
  events->OnLoadingStateChange(false, false, false);  // stopped without starting it
  Pump();
  EXPECT_EQ(view->calls.size(), 1u) << "no resend before 150 ms";
  // 170 ms passes the 150 ms delay with a little to spare; the Pump after it runs the resend that
  // has come due.
  std::this_thread::sleep_for(170ms);
  Pump();
  EXPECT_EQ(view->calls, (std::vector<std::string>{"LoadUrl http://dropped/", "LoadUrl http://dropped/"}));
  // Emptied here so that the documentKept read at the end must come from the second stop.
  Drain();
  // The one retry is used up, so this stop gives up on the request instead of loading a third
  // time.
  events->OnLoadingStateChange(false, false, false);
  std::this_thread::sleep_for(170ms);
  Pump();
  EXPECT_EQ(view->calls.size(), 2u);
  EXPECT_EQ(Event("documentKept")["navigation"], 2);
}

TEST_F(Navigation, ANewerCommandVoidsAnOlderRetry) {
  Send(R"({"type":"loadUrl","viewId":1,"url":"http://dropped/"})");
  events->OnLoadingStateChange(false, false, false);
  Send(R"({"type":"loadUrl","viewId":1,"url":"http://newer/"})");
  // Waits until the retry for the dropped address would have been due, to show that it does not
  // replace the newer load.
  std::this_thread::sleep_for(170ms);
  Pump();
  EXPECT_EQ(view->calls, (std::vector<std::string>{"LoadUrl http://dropped/", "LoadUrl http://newer/"}));
}

TEST_F(Navigation, ALoadStartEndsTheComposition) {
  Send(R"({"type":"imeSetComposition","viewId":1,"text":"x"})");
  ASSERT_TRUE(Client(1).Composing());
  // Checked without a Pump: the composition ends inside the callback, not in a later task.
  events->OnLoadStart("http://start/");
  EXPECT_FALSE(Client(1).Composing());
}

}  // namespace
}  // namespace qrl
