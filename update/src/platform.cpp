#include "glenvare/platform.hpp"

#include <mutex>

#include "glenvare/feed.hpp"
#include "glenvare/game.hpp"
#include "glenvare/version.hpp"

namespace glenvare {
namespace {

std::mutex version_lock;
std::string runner_version;

std::string version_text(const OsVersion& v) {
  std::string out = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
  if (v[3] != 0) out += "." + std::to_string(v[3]);
  return out;
}

}  // namespace

void set_runner_windows_version(std::string text) {
  std::lock_guard g(version_lock);
  runner_version = std::move(text);
}

Result<OsVersion> game_windows_version() {
  auto runner = windows_runner();
  if (runner.empty())
    return fail("no Windows runner is configured, so the Windows version that Glenvare would run on is unknown");
  std::string text;
  {
    std::lock_guard g(version_lock);
    text = runner_version;
  }
  if (text.empty())
    return fail("the Windows runner " + runner.string() + " has no Windows version configured, so the Windows " +
                "version that Glenvare would run on is unknown");
  auto v = os_version(text);
  if (!v) return fail("the Windows runner's version \"" + text + "\" is not a Windows version");
  return *v;
}

Status os_supported(const Manifest& m, const Result<OsVersion>& running) {
  if (!running) return fail("release " + m.Version + " needs Windows " + m.MinimumOS + ": " + running.error().message);
  if (supported_os(m, *running)) return {};
  return fail("release " + m.Version + " needs Windows " + m.MinimumOS + " or later; the Windows runner presents " +
              version_text(*running));
}

}  // namespace glenvare
