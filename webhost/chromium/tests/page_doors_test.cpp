#include "../src/page_doors.hpp"

#include <brivane/testing/files.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>

namespace qrl::cdp {
namespace {

TEST(ForSystemHandler, AddressesChromiumDoesNotLoadItselfAreTheSystemsOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"mailto:someone@example.com", true}, {"MailTo:someone@example.com", true}, {"tel:+1555", true},
      {"steam://run/1", true},              {"web+game:start", true},             {"sms:1555", true},
      {"http://example.com/", false},       {"HTTPS://example.com/", false},      {"ws://127.0.0.1:1/", false},
      {"data:text/html,x", false},          {"blob:http://a/1", false},           {"about:blank", false},
      {"javascript:void(0)", false},        {"file:///etc/passwd", false},        {"chrome://version", false},
      {"view-source:http://a/", false},     {"devtools://devtools/x", false},     {"app://game/index.html", false},
      {"no scheme at all", false},          {":nothing", false},                  {"/path:with:colons", false},
  };
  // The second argument names the local scheme, which is why app: counts as one Chromium loads
  // here. Schemes match in either case. Text with no scheme before its first colon, such as
  // ":nothing" or "/path:with:colons", is not for the system either.
  for (const auto& [url, system] : cases) EXPECT_EQ(ForSystemHandler(url, "app"), system) << url;
}

// What a stand-in prints and its exit status, run as Chromium runs it.
std::pair<std::string, int> RunStandIn(const std::filesystem::path& program, const std::string& args) {
  // Only the program is quoted: args stays bare so that the shell splits it into words. Standard
  // error joins the output, so an empty text means that neither stream had anything.
  std::string command = "'";  // the folder's name may hold spaces
  command += program.string();
  command += "' " + args + " 2>&1";
  std::FILE* out = ::popen(command.c_str(), "r");
  std::string text;
  char buffer[256];
  while (out && std::fgets(buffer, sizeof buffer, out)) text += buffer;
  // pclose returns a wait status, not an exit code, hence the unpacking below. After a failed
  // popen the -1 does not read as a normal exit on Linux, so the caller gets -1, which no expected
  // status equals.
  const int status = out ? ::pclose(out) : -1;
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(HandlerStandIns, NoneRunsTheSystemsProgramAndChromiumHearsItIsTheProgramForEveryScheme) {
  brivane::testing::TempDir profile("quorlin-doors");
  const auto folder = HandlerStandInFolder(profile.path());
  // What is in their place from before (a file, a folder) is replaced.
  std::filesystem::create_directories(folder / "xdg-email");
  // Were this script or the folder above left in place, running it would print something, either
  // "opened" or the shell's own complaint, and the checks for an empty text would fail.
  brivane::testing::write_text(folder / "xdg-open", "#!/bin/sh\necho opened \"$@\"\n");
  ASSERT_EQ(MakeHandlerStandIns(folder), "");
  for (const auto name : kSystemHandlers) {
    // All four get the same arguments, so a difference in the answers comes from the program's
    // name alone.
    const auto [text, status] = RunStandIn(folder / name, "check default-url-scheme-handler mailto chromium.desktop");
    if (name == "xdg-settings") {
      EXPECT_EQ(text, "yes\n");
      EXPECT_EQ(status, 0);
    } else {
      EXPECT_EQ(text, "") << name;
      EXPECT_EQ(status, 1) << name;
    }
  }
  // Made again over themselves, as at each start.
  EXPECT_EQ(MakeHandlerStandIns(folder), "");
  EXPECT_EQ(RunStandIn(folder / "xdg-open", "mailto:a@example.com").second, 1);
  // The exact set also shows that replacing the old entries leaves no temporary or renamed files
  // behind.
  EXPECT_EQ(brivane::testing::names_in(folder),
            (std::set<std::string>{"xdg-email", "xdg-mime", "xdg-open", "xdg-settings"}));
}

TEST(HandlerStandIns, AFolderThatCannotBeMadeIsAnError) {
  brivane::testing::TempDir profile("quorlin-doors");
  // A regular file as the parent makes creating the folder fail for every user, root included,
  // which a folder without write permission would not.
  brivane::testing::write_text(profile / "file", "x");
  EXPECT_NE(MakeHandlerStandIns(profile / "file" / "handlers"), "");
}

TEST(FindOnPath, FindsTheFirstExecutableFileOfTheNameAsExecvpDoes) {
  brivane::testing::TempDir root("quorlin-path");
  const auto a = root.path() / "a", b = root.path() / "b", c = root.path() / "c";
  for (const auto& folder : {a, b, c}) std::filesystem::create_directories(folder);
  brivane::testing::write_text(a / "plain", "not executable");      // passed over
  std::filesystem::create_directories(b / "plain");                  // a folder: passed over
  brivane::testing::write_text(c / "plain", "#!/bin/sh\n");
  // Without the execute permission this file would be passed over just like the one in a.
  std::filesystem::permissions(c / "plain", std::filesystem::perms::owner_all);
  std::filesystem::create_symlink("/bin/false", a / "linked");      // a link to a program counts
  const std::string all = a.string() + ":" + b.string() + ":" + c.string();
  struct Case {
    std::string name, path;
    std::filesystem::path found;
  };
  // An empty path in found means nothing was found. The empty entry in "c::a" does not end the
  // search, which goes on to a. What comes back for "linked" is the link's own path, not the
  // program it leads to.
  const Case cases[] = {
      {"plain", all, c / "plain"},
      {"linked", all, a / "linked"},
      {"linked", c.string() + "::" + a.string(), a / "linked"},
      {"missing", all, {}},
      {"plain", a.string(), {}},
  };
  for (const auto& [name, path, found] : cases) EXPECT_EQ(FindOnPath(name, path), found) << name << " on " << path;
}

TEST(HandlerPath, TheStandInsComeFirstOrTheStartIsRefusedSayingWhy) {
  brivane::testing::TempDir root("quorlin-path");
  // The system's programs of the same names, on the PATH the host was given.
  const auto system = root.path() / "system";
  std::filesystem::create_directories(system);
  for (const auto name : kSystemHandlers) {
    brivane::testing::write_text(system / name, "#!/bin/sh\n");
    // They must be executable, or the search would pass over them and the "gone" case would find
    // no system program to name in its error.
    std::filesystem::permissions(system / name, std::filesystem::perms::owner_all);
  }
  struct Case {
    const char* profile;
    bool missing_stand_in;  // one stand-in removed after they were made
    const char* refused;    // a part of the error; null: started
  };
  const Case cases[] = {
      {"profile", false, nullptr},
      {"saves 1/profile", false, nullptr},
      {"saves:1/profile", false, "has a ':' in its path"},
      {"gone", true, "xdg-mime is found on Chromium's PATH as "},
      // Through a link and up: the folder the link leads to's parent, as the
      // system finds it (not the one the spelling names without the link).
      {"link/../profile", false, nullptr},
  };
  std::filesystem::create_directories(root.path() / "elsewhere" / "deep");
  // With this link, link/../profile is elsewhere/profile on the disk, while shortening the text
  // alone would give the profile folder of the first case.
  std::filesystem::create_directory_symlink(root.path() / "elsewhere" / "deep", root.path() / "link");
  for (const auto& c : cases) {
    const auto profile = root.path() / c.profile;
    const auto folder = HandlerStandInFolder(profile);
    ASSERT_EQ(MakeHandlerStandIns(folder), "") << c.profile;
    if (c.missing_stand_in) std::filesystem::remove(folder / "xdg-mime");
    const auto path = HandlerPath(profile, system.string() + ":/usr/bin");
    if (!c.refused) {
      // The streamed text is evaluated only when the assertion fails, so error() is not called on
      // a path that holds a value.
      ASSERT_TRUE(path.has_value()) << c.profile << ": " << path.error();
      EXPECT_EQ(*path, folder.string() + ":" + system.string() + ":/usr/bin") << c.profile;
      continue;
    }
    ASSERT_FALSE(path.has_value()) << c.profile;
    EXPECT_NE(path.error().find(c.refused), std::string::npos) << path.error();
    if (c.missing_stand_in) {
      // The error names the program that would have run instead, here the system's xdg-mime, the
      // next one on the PATH.
      EXPECT_NE(path.error().find((system / "xdg-mime").string()), std::string::npos) << path.error();
    }
  }
}

TEST(RefuseDocumentAddress, AViewLoadsWebPagesTheLocalSchemesBlankAndLoadHtmlsOnly) {
  // 2 MiB, or 2097152 bytes. An address of exactly this length still loads and one byte more is
  // refused.
  constexpr std::size_t kLimit = std::size_t{2} << 20;
  // The local scheme's address as served: 22 characters longer here.
  const std::string served_extra(std::string("http://game.quorlin-app.localhost/").size() -
                                     std::string("app://game/").size(),
                                 'x');
  const std::string web = "http://127.0.0.1:9/?";
  // A local address is measured in its longer served form, so it is refused while its own text is
  // still shorter than the limit.
  const std::string local = "app://game/a.html?";
  struct Case {
    std::string url;
    const char* error;  // null: loaded
  };
  // The two errors tell two refusals apart: a scheme that views may not load, and text that is no
  // usable address because it is empty, has no scheme or is too long. Within one scheme the rest
  // can decide: about:blank loads and about:version does not, and data: passes in the base64 form
  // but not as plain markup.
  const Case cases[] = {
      {"http://example.com/", nullptr},
      {"HTTPS://example.com/", nullptr},
      {"app://game/index.html", nullptr},
      {"about:blank", nullptr},
      {"data:text/html;charset=utf-8;base64,PHRpdGxlPg==", nullptr},  // loadHtml's
      {"javascript:alert(1)", "net::ERR_DISALLOWED_URL_SCHEME"},
      {"JavaScript:alert(1)", "net::ERR_DISALLOWED_URL_SCHEME"},
      {"chrome://version", "net::ERR_DISALLOWED_URL_SCHEME"},
      {"about:version", "net::ERR_DISALLOWED_URL_SCHEME"},
      {"file:///etc/passwd", "net::ERR_DISALLOWED_URL_SCHEME"},
      {"data:text/html,<script>1</script>", "net::ERR_DISALLOWED_URL_SCHEME"},
      {"view-source:http://example.com/", "net::ERR_DISALLOWED_URL_SCHEME"},
      {"mailto:a@example.com", "net::ERR_DISALLOWED_URL_SCHEME"},
      {"menu.html", "net::ERR_INVALID_URL"},
      {"", "net::ERR_INVALID_URL"},
      {web + std::string(kLimit - web.size(), 'x'), nullptr},
      {web + std::string(kLimit - web.size() + 1, 'x'), "net::ERR_INVALID_URL"},
      {local + std::string(kLimit - local.size() - served_extra.size(), 'x'), nullptr},
      {local + std::string(kLimit - local.size() - served_extra.size() + 1, 'x'), "net::ERR_INVALID_URL"},
  };
  for (const auto& [url, error] : cases) {
    const auto refused = RefuseDocumentAddress(url, "app");
    // Only the head and the length are shown, as the longest cases would put 2 MiB into the test's
    // log.
    const auto shown = url.substr(0, 40) + " (" + std::to_string(url.size()) + ")";
    if (!error) {
      EXPECT_FALSE(refused) << shown << ": " << refused->message;
      continue;
    }
    ASSERT_TRUE(refused) << shown;
    EXPECT_EQ(refused->error, error) << shown;
    EXPECT_NE(refused->message.find("is refused"), std::string::npos) << refused->message;
    EXPECT_LE(refused->message.size(), 400u) << shown;  // the address shown by its head
  }
}

TEST(ForgetServiceWorkers, TheWorkersGoAndTheSitesCacheStorageStays) {
  brivane::testing::TempDir profile("quorlin-doors");
  // Chromium keeps the sites' CacheStorage inside this same folder, so removing the folder whole
  // would take their cached data too.
  const auto workers = profile.path() / "Default" / "Service Worker";
  for (const char* folder : {"Database", "ScriptCache", "CacheStorage/site"})
    std::filesystem::create_directories(workers / folder);
  brivane::testing::write_text(workers / "CacheStorage" / "site" / "index", "cached");
  ForgetServiceWorkers(profile.path());
  EXPECT_EQ(brivane::testing::names_in(workers), (std::set<std::string>{"CacheStorage"}));
  EXPECT_EQ(brivane::testing::read_text(workers / "CacheStorage" / "site" / "index"), "cached");
  // An exception here would fail the test, so a missing folder has to be passed over quietly.
  ForgetServiceWorkers(profile.path() / "none");  // a new profile: nothing to forget
}

TEST(KeepNoHistory, ChromiumsPreferencesKeepAllElseAndTheHistoryOfEarlierRunsGoes) {
  struct Case {
    const char* name;
    const char* preferences;  // as an earlier run left them; null: none
    const char* kept;         // a member that stays
  };
  // Without a file one is made, its Default folder included. Valid preferences keep their other
  // members, a false saving_disabled is turned to true, and text that is not JSON gives way to a
  // new object.
  const Case cases[] = {
      {"none yet", nullptr, nullptr},
      {"Chromium's own", R"({"profile":{"exit_type":"Normal"},"history":{"deleting_enabled":true}})", "profile"},
      {"history saving on", R"({"history":{"saving_disabled":false}})", nullptr},
      {"unreadable", "{not json", nullptr},
  };
  for (const auto& c : cases) {
    brivane::testing::TempDir profile("quorlin-doors");
    if (c.preferences) {
      std::filesystem::create_directories(profile / "Default");
      brivane::testing::write_text(profile.path() / "Default" / "Preferences", c.preferences);
      brivane::testing::write_text(profile.path() / "Default" / "History", "1 GB of addresses");
    }
    ASSERT_EQ(KeepNoHistory(profile.path()), "") << c.name;
    // With exceptions off, bad JSON gives a discarded value, which is_object below turns into a
    // plain test failure.
    const auto written =
        nlohmann::json::parse(brivane::testing::read_text(profile.path() / "Default" / "Preferences"), nullptr, false);
    ASSERT_TRUE(written.is_object()) << c.name;
    // Indexing a missing member adds a null, which differs from true, so an absent setting fails
    // the check instead of throwing.
    EXPECT_EQ(written["history"]["saving_disabled"], true) << c.name;
    if (c.kept) {
      EXPECT_TRUE(written.contains(c.kept)) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(profile.path() / "Default" / "History")) << c.name;
  }
}

}  // namespace
}  // namespace qrl::cdp
