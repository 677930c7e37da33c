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
  for (const auto& [url, system] : cases) EXPECT_EQ(ForSystemHandler(url, "app"), system) << url;
}

// What a stand-in prints and its exit status, run as Chromium runs it.
std::pair<std::string, int> RunStandIn(const std::filesystem::path& program, const std::string& args) {
  std::string command = "'";  // the folder's name may hold spaces
  command += program.string();
  command += "' " + args + " 2>&1";
  std::FILE* out = ::popen(command.c_str(), "r");
  std::string text;
  char buffer[256];
  while (out && std::fgets(buffer, sizeof buffer, out)) text += buffer;
  const int status = out ? ::pclose(out) : -1;
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(HandlerStandIns, NoneRunsTheSystemsProgramAndChromiumHearsItIsTheProgramForEveryScheme) {
  brivane::testing::TempDir profile("quorlin-doors");
  const auto folder = HandlerStandInFolder(profile.path());
  // What is in their place from before (a file, a folder) is replaced.
  std::filesystem::create_directories(folder / "xdg-email");
  brivane::testing::write_text(folder / "xdg-open", "#!/bin/sh\necho opened \"$@\"\n");
  ASSERT_EQ(MakeHandlerStandIns(folder), "");
  for (const auto name : kSystemHandlers) {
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
  EXPECT_EQ(brivane::testing::names_in(folder),
            (std::set<std::string>{"xdg-email", "xdg-mime", "xdg-open", "xdg-settings"}));
}

TEST(HandlerStandIns, AFolderThatCannotBeMadeIsAnError) {
  brivane::testing::TempDir profile("quorlin-doors");
  brivane::testing::write_text(profile / "file", "x");
  EXPECT_NE(MakeHandlerStandIns(profile / "file" / "handlers"), "");
}

TEST(KeepNoHistory, ChromiumsPreferencesKeepAllElseAndTheHistoryOfEarlierRunsGoes) {
  struct Case {
    const char* name;
    const char* preferences;  // as an earlier run left them; null: none
    const char* kept;         // a member that stays
  };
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
    const auto written =
        nlohmann::json::parse(brivane::testing::read_text(profile.path() / "Default" / "Preferences"), nullptr, false);
    ASSERT_TRUE(written.is_object()) << c.name;
    EXPECT_EQ(written["history"]["saving_disabled"], true) << c.name;
    if (c.kept) {
      EXPECT_TRUE(written.contains(c.kept)) << c.name;
    }
    EXPECT_FALSE(std::filesystem::exists(profile.path() / "Default" / "History")) << c.name;
  }
}

}  // namespace
}  // namespace qrl::cdp
