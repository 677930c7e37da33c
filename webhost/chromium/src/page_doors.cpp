#include "page_doors.hpp"

#include "chromium_engine.hpp"

#include <nlohmann/json.hpp>
#include <skelder/utf8.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include <unistd.h>

namespace qrl::cdp {

// Where the stand-ins lead: a program that takes nothing and fails.
constexpr const char* kStandIn = "/bin/false";
// xdg-settings' stand-in answers Chromium's question whether it is itself the
// program for a scheme with yes: Chromium then drops the address (it asks
// this before it would show the player a prompt for a scheme it does not
// know, or hand a mailto: address to xdg-email), and shows nothing.
constexpr std::string_view kSettingsHandler = "xdg-settings";
constexpr std::string_view kSettingsStandIn = "#!/bin/sh\necho yes\n";
// A page's address in a warning: its head.
constexpr std::size_t kShownAddress = 200;
// A page's addresses for the system's programs are told at most this often;
// those in between are counted in the next.
constexpr auto kSystemTellPeriod = std::chrono::seconds(1);

std::vector<std::string> DoorSwitches(bool loopback_only) {
  std::vector<std::string> switches = {
      "--enable-features=StorageQuotaSettings:PoolSizeBytes/" + std::to_string(kStoragePoolBytes) +
          ",KeyboardLockPrompt",
      "--disk-cache-size=" + std::to_string(kDiskCacheBytes)};
  if (loopback_only) {
    switches.push_back("--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1");
    // WebRTC opens sockets of its own, past the resolver: without a proxy
    // this policy leaves it no UDP at all, so a page's STUN and ICE go nowhere.
    switches.push_back("--webrtc-ip-handling-policy=disable_non_proxied_udp");
  }
  return switches;
}

void RefusePermissions(DevToolsLink& link) {
  for (const auto name : kRefusedPermissions)
    link.Send("Browser.setPermission", {{"permission", {{"name", name}}}, {"setting", "denied"}}, {}, {});
}

std::filesystem::path HandlerStandInFolder(const std::filesystem::path& profile) {
  return profile / "QuorlinHost-handlers";
}

std::string MakeHandlerStandIns(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return "could not make " + folder.string() + ": " + ec.message();
  for (const auto name : kSystemHandlers) {
    // Each is made beside its place and renamed into it, so that a Chromium
    // of another host on the profile (which a second host finds there
    // before it ends) never looks in the folder and finds none.
    const auto path = folder / name;
    const auto made = folder / (std::string(name) + ".new");
    std::filesystem::remove_all(made, ec);
    if (name == kSettingsHandler) {
      std::ofstream(made) << kSettingsStandIn;
      std::filesystem::permissions(made, std::filesystem::perms::owner_all, ec);
      if (!ec && ::access(made.c_str(), X_OK) != 0) ec = std::make_error_code(std::errc::permission_denied);
    } else {
      std::filesystem::create_symlink(kStandIn, made, ec);
    }
    if (!ec) {
      std::filesystem::rename(made, path, ec);
      if (ec && std::filesystem::is_directory(std::filesystem::symlink_status(path))) {
        std::filesystem::remove_all(path, ec);  // a folder in its place: not ours
        std::filesystem::rename(made, path, ec);
      }
    }
    if (ec) return "could not make " + path.string() + ": " + ec.message();
  }
  return {};
}

std::string KeepNoHistory(const std::filesystem::path& profile) {
  const auto folder = profile / "Default";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return "could not make " + folder.string() + ": " + ec.message();
  for (const auto* name : {"History", "History-journal"}) std::filesystem::remove(folder / name, ec);
  // Chromium's preferences as it left them (a file it cannot read it would
  // set aside and start anew), with history saving off.
  const auto path = folder / "Preferences";
  nlohmann::json preferences = nlohmann::json::object();
  if (std::ifstream in(path); in) {
    preferences = nlohmann::json::parse(in, nullptr, false);
    if (!preferences.is_object()) preferences = nlohmann::json::object();
  }
  if (!preferences["history"].is_object()) preferences["history"] = nlohmann::json::object();
  preferences["history"]["saving_disabled"] = true;
  const auto written = folder / "Preferences.quorlin";
  {
    std::ofstream out(written, std::ios::trunc);
    out << preferences.dump();
    if (!out.flush()) return "could not write " + written.string();
  }
  std::filesystem::rename(written, path, ec);
  if (ec) return "could not write " + path.string() + ": " + ec.message();
  return {};
}

std::string ShutProfileDoors(const std::filesystem::path& profile) {
  if (auto error = MakeHandlerStandIns(HandlerStandInFolder(profile)); !error.empty()) return error;
  return KeepNoHistory(profile);
}

bool ForSystemHandler(std::string_view url, std::string_view local_scheme) {
  // The schemes Chromium loads, or refuses, itself.
  static constexpr std::array<std::string_view, 17> kOwn = {
      "http",       "https",  "ws",           "wss",          "data",           "blob",
      "about",      "javascript", "file",     "filesystem",   "chrome",         "chrome-untrusted",
      "chrome-error", "chrome-extension", "chrome-search", "devtools", "view-source"};
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme(url.substr(0, colon));
  if (!std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      }))
    return false;
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme != local_scheme && std::find(kOwn.begin(), kOwn.end(), scheme) == kOwn.end();
}

void ChromiumView::TellSystemAddress(const std::string& url) {
  const auto now = std::chrono::steady_clock::now();
  if (now - system_told_at_ < kSystemTellPeriod) {
    ++system_untold_;
    return;
  }
  system_told_at_ = now;
  std::string shown = url.substr(0, skelder::utf8::boundary_at_most(url, kShownAddress));
  if (shown.size() < url.size()) shown += "...";
  std::string message = "The page asked for " + shown +
                        ", an address for a program of the system: the host hands it to none";
  if (const auto untold = std::exchange(system_untold_, 0))
    message += " (nor the " + std::to_string(untold) + " more the page asked for since the last one told)";
  events_->OnEngineNotice("warning", message);
}

}  // namespace qrl::cdp
