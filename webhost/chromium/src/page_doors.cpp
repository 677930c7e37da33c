#include "page_doors.hpp"

#include "chromium_engine.hpp"
#include "protocol_values.hpp"

#include <quorlin/chromium/engine.hpp>
#include <quorlin/navigation.hpp>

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
      "--enable-features=StorageQuotaSettings:PoolSizeBytes/" + std::to_string(kChromiumPoolBytes) +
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

std::filesystem::path FindOnPath(std::string_view name, std::string_view path) {
  for (std::size_t start = 0;;) {
    const auto end = path.find(':', start);
    const auto folder = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const auto candidate = std::filesystem::path(folder.empty() ? std::string_view(".") : folder) / name;
    // execvp goes on past a name it cannot run (missing, a folder, not executable).
    std::error_code ec;
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate, ec)) return candidate;
    if (end == std::string_view::npos) return {};
    start = end + 1;
  }
}

std::expected<std::string, std::string> HandlerPath(const std::filesystem::path& profile,
                                                    std::string_view inherited) {
  std::error_code ec;
  // As it is spelt: the system follows a link before a ".." after it, as it
  // did when the stand-ins were made (a spelling made shorter would name
  // the link's own folder instead).
  const auto folder = std::filesystem::absolute(HandlerStandInFolder(profile), ec);
  if (ec) return std::unexpected("could not find the folder of " + profile.string() + ": " + ec.message());
  if (folder.string().find(':') != std::string::npos)
    return std::unexpected("the profile folder " + profile.string() +
                           " has a ':' in its path, which splits it on Chromium's PATH: the stand-ins for the "
                           "system's programs would not be found first (name a profile folder without one)");
  std::string path = folder.string() + ":" + std::string(inherited);
  for (const auto name : kSystemHandlers) {
    const auto found = FindOnPath(name, path);
    if (found != folder / name)
      return std::unexpected(std::string(name) + " is found on Chromium's PATH as " +
                             (found.empty() ? std::string("nothing") : found.string()) + ", not as the host's stand-in " +
                             (folder / name).string());
  }
  return path;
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

void ForgetServiceWorkers(const std::filesystem::path& profile) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(profile / "Default" / "Service Worker", ec)) {
    std::error_code gone;
    if (entry.path().filename() != "CacheStorage") std::filesystem::remove_all(entry.path(), gone);
  }
}

std::string ShutProfileDoors(const std::filesystem::path& profile) {
  if (auto error = MakeHandlerStandIns(HandlerStandInFolder(profile)); !error.empty()) return error;
  ForgetServiceWorkers(profile);
  return KeepNoHistory(profile);
}

namespace {

// An address's scheme in lower case; empty when it has none.
std::string SchemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(url.substr(0, colon));
  if (!std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
      }))
    return {};
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

std::string ShownAddress(std::string_view url) {
  std::string shown(url.substr(0, skelder::utf8::boundary_at_most(url, kShownAddress)));
  if (shown.size() < url.size()) shown += "...";
  return shown;
}

bool ForSystemHandler(std::string_view url, std::string_view local_scheme) {
  // The schemes Chromium loads, or refuses, itself.
  static constexpr std::array<std::string_view, 17> kOwn = {
      "http",       "https",  "ws",           "wss",          "data",           "blob",
      "about",      "javascript", "file",     "filesystem",   "chrome",         "chrome-untrusted",
      "chrome-error", "chrome-extension", "chrome-search", "devtools", "view-source"};
  const auto scheme = SchemeOf(url);
  return !scheme.empty() && scheme != local_scheme && std::find(kOwn.begin(), kOwn.end(), scheme) == kOwn.end();
}

std::optional<AddressRefusal> RefuseDocumentAddress(std::string_view url, std::string_view local_scheme) {
  const auto shown = ShownAddress(url);
  const auto scheme = SchemeOf(url);
  const bool document = scheme == "http" || scheme == "https" || (!scheme.empty() && scheme == local_scheme) ||
                        EqualsNoCase(url, "about:blank") ||
                        (url.size() >= kHtmlDataUrlPrefix.size() &&
                         EqualsNoCase(url.substr(0, kHtmlDataUrlPrefix.size()), kHtmlDataUrlPrefix));
  if (!document)
    return AddressRefusal{scheme.empty() ? "net::ERR_INVALID_URL" : "net::ERR_DISALLOWED_URL_SCHEME",
                          "The address " + shown + " is refused: a view loads web pages (http:, https:), the " +
                              std::string(local_scheme) + ": pages of the game's folders and about:blank only"};
  const auto length = ToServedUrl(url, local_scheme).size();
  if (length > kMaxDataUrlLength)
    return AddressRefusal{"net::ERR_INVALID_URL", "The address " + shown + " is refused: it is " +
                                                      std::to_string(length) + " characters long, past the " +
                                                      std::to_string(kMaxDataUrlLength) + " Chromium loads"};
  return std::nullopt;
}

bool ChromiumView::RefuseAddress(const std::string& url) {
  auto refused = RefuseDocumentAddress(url, engine_->scheme());
  if (!refused) return false;
  // Told after the command that asked for it has taken its navigation number.
  ui_->PostTask([self = shared_from_this(), url, refused = std::move(*refused)] {
    if (!self->alive()) return;
    self->events_->OnEngineNotice("error", refused.message);
    self->events_->OnLoadError(NetErrorCode(refused.error), refused.error, url);
  });
  return true;
}

void ChromiumView::TellSystemAddress(const std::string& url) {
  const auto now = std::chrono::steady_clock::now();
  if (now - system_told_at_ < kSystemTellPeriod) {
    ++system_untold_;
    return;
  }
  system_told_at_ = now;
  const auto shown = ShownAddress(url);
  std::string message = "The page asked for " + shown +
                        ", an address for a program of the system: the host hands it to none";
  if (const auto untold = std::exchange(system_untold_, 0))
    message += " (nor the " + std::to_string(untold) + " more the page asked for since the last one told)";
  events_->OnEngineNotice("warning", message);
}

}  // namespace qrl::cdp
