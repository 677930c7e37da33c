#pragma once
// Recovery from the journal alone, rollback, repair from a package, and the
// time-limited removal of what old versions and a retired legacy
// installation leave behind.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "glenvare/files.hpp"
#include "glenvare/journal.hpp"
#include "glenvare/userdata.hpp"

namespace glenvare {

// The buttons of the launcher's questions to the user.
enum class Answer { yes, no, cancel };

// Questions to the user and the failure log viewer.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A yes/no/cancel question; `error` marks it as an error rather than a warning.
  virtual Answer ask(std::string_view text, bool error) = 0;
  virtual void open_log(const fs::path& log) = 0;
};

// Without a desktop to ask: the text goes to standard error and the answer
// is "Close".
class ConsoleDialogs final : public Dialogs {
 public:
  Answer ask(std::string_view text, bool error) override;
  void open_log(const fs::path& log) override;
};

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
Status cleanup_legacy(const Root& root, Deadline deadline);
Status cleanup_versions_until(const Root& root, std::string_view active_version, std::string_view previous_version,
                              Deadline deadline);

}  // namespace glenvare
