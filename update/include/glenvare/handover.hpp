#pragma once
// Installing a verified package: staging, the user-data snapshot, the
// version switch, and the new version's start with a one-time health token
// that it must acknowledge within 90 seconds.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "glenvare/feed.hpp"
#include "glenvare/journal.hpp"
#include "glenvare/recovery.hpp"
#include "glenvare/userdata.hpp"

namespace glenvare {

struct SideStart;

inline constexpr const char* kHealthVariable = "GLV_UPDATE_HEALTH";
inline constexpr std::uint64_t kStagingReserve = 268435456;  // 256 MiB

// The small window that tells the user what is happening.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void text(std::string_view text) = 0;
};

// Where no desktop window can be shown, the texts go nowhere.
class SilentProgress final : public Progress {
 public:
  void text(std::string_view) override {}
};

using ProgressOpener = std::function<std::unique_ptr<Progress>(std::string_view text)>;

// How installations show their progress, for the whole process: a
// `SilentProgress` until the program names its window (none: back to that).
void set_progress_opener(ProgressOpener opener);
std::unique_ptr<Progress> open_progress(std::string_view text);

// A started new version, still held before its program runs.
struct Candidate {
  pid_t pid = -1;
  int gate = -1;  // writing one byte lets the program start; closing it unwritten ends the process
};

// A new version that runs: the child whose end is the game's end, and the
// process id by which the game knows itself, which its health receipt
// carries (our child's own id, unless the Windows side started the game).
struct StartedCandidate {
  pid_t child = -1;
  std::uint32_t receipt_id = 0;
};

// The environment of the new version: the health token, then the launcher's
// own variables without any earlier token, sorted by their upper-cased text.
std::vector<std::string> candidate_environment(std::string_view token, char** environment);

struct Installer {
  const Root& root;
  const UserData& data;
  Dialogs& dialogs;
  ProgressOpener open_progress = [](std::string_view text) { return glenvare::open_progress(text); };
  // The health wait's time: the clock, and a wait of up to the given time for
  // the process to end (true when it ended or the wait failed).
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<bool(pid_t, std::chrono::milliseconds)> wait_exit;
  std::function<Result<std::uint64_t>()> free_space;

  Installer(const Root& r, const UserData& d, Dialogs& dl);

  // The service road: the package of the release the game accepted; the
  // package file is deleted whatever the outcome.
  Status install(const fs::path& package, const Manifest& manifest);
  Status apply(std::string_view old_version, std::string_view new_version, std::string_view release,
               const fs::path& package, std::int64_t expanded);
  Status stage_and_launch(Journal j, const fs::path& package, std::int64_t expanded);
  // Starts the journal's new version held at its start, records it in the
  // journal, then lets it run. A Windows game goes through the root's
  // Windows side when the runner runs it (windows_side.hpp).
  Result<StartedCandidate> start_candidate(Journal& j, std::string_view token);

 private:
  Result<StartedCandidate> start_held_by_side(Journal& j, SideStart side);
};

}  // namespace glenvare
