/*
 * Works out which Windows version the game will see and holds a release's minimum against it. The
 * runner is asked first; if it gives no answer, the text stored by set_runner_windows_version is
 * parsed instead. game_windows pairs the version with a note on where it came from, and
 * os_supported and os_compared append that note to their messages.
 */
#include "glenvare/platform.hpp"

#include <mutex>

#include "glenvare/feed.hpp"
#include "glenvare/game.hpp"
#include "glenvare/version.hpp"
#include "glenvare/windows_side.hpp"

namespace glenvare {
namespace {

// Guards runner_version. game_windows_version copies the text out under it and parses the copy
// after the lock is released.
std::mutex version_lock;
std::string runner_version;

std::string version_text(const OsVersion& v) {
  // {10, 0, 19045, 0} becomes "10.0.19045", while {10, 0, 19045, 3803} keeps its four parts.
  const std::size_t parts = v[3] != 0 ? 4 : 3;  // the fourth only when it is set
  std::string out = std::to_string(v[0]);
  for (std::size_t i = 1; i < parts; ++i) {
    out += '.';
    out += std::to_string(v[i]);
  }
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

GameWindows game_windows(const Root& root, std::chrono::milliseconds limit) {
  // With no runner there is nothing to ask; game_windows_version supplies the error and the note
  // stays empty.
  if (windows_runner().empty()) return {game_windows_version(), {}};
  auto told = ask_windows_version(root, limit);
  if (told) return {*told, {}};
  // The first member can still be an error here, when the stored text is empty or unparsable.
  return {game_windows_version(), "the build's setting; the runner did not tell its version: " + told.error().message};
}

Status os_supported(const Manifest& m, const Result<OsVersion>& running, std::string_view note) {
  // An unknown version refuses the release instead of letting it pass.
  if (!running) return fail("release " + m.Version + " needs Windows " + m.MinimumOS + ": " + running.error().message);
  if (supported_os(m, *running)) return {};
  std::string text = "release " + m.Version + " needs Windows " + m.MinimumOS +
                     " or later; the Windows runner presents " + version_text(*running);
  if (!note.empty()) text += " (" + std::string(note) + ")";
  return fail(std::move(text));
}

std::string os_compared(const Manifest& m, const OsVersion& running, std::string_view note) {
  std::string text = "release " + m.Version + " needs Windows " + m.MinimumOS + "; compared with " + version_text(running);
  if (!note.empty()) text += " (" + std::string(note) + ")";
  return text;
}

}  // namespace glenvare
