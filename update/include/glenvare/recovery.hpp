#pragma once
// Recovery from the journal alone, rollback, repair from a package, and the
// time-limited removal of what old versions and a retired legacy
// installation leave behind.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "glenvare/dialogs.hpp"
#include "glenvare/files.hpp"
#include "glenvare/journal.hpp"
#include "glenvare/userdata.hpp"

namespace glenvare {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

inline constexpr const char* kDeadlineElapsed = "cleanup deadline elapsed";

// What recovery works with besides the root.
struct Recovery {
  const Root& root;
  const UserData& data;
  Dialogs& dialogs;

  Status recover_install();
  Status stop_candidate(const Journal& j);
  Status finish_rollback(const Journal& j);
  Status finish(const Journal& j);
  // Recovery with the user in the loop; true when the transaction was
  // finished forward or was harmless, false when it was rolled back.
  Result<bool> resume_with_dialog(const Error& cause);
  Status repair(std::string_view version, const fs::path& package);
  Status finish_repair(const Journal& j);

 private:
  Status roll_back(Journal j);
};

Status retire_legacy(const Root& root);
Status queue_cleanup(const Root& root);
void retry_cleanup(const Root& root);
Status remove_until(const fs::path& path, Deadline deadline);
// Removes every ".pinned-" folder of the root that no live launcher holds,
// first ending the programs still running from it.
Status remove_stale_pins(const Root& root);
Status cleanup_legacy(const Root& root, Deadline deadline);
Status cleanup_versions_until(const Root& root, std::string_view active_version, std::string_view previous_version,
                              Deadline deadline);

}  // namespace glenvare
