#pragma once
// The launcher program: its entry, the modes chosen by the command line, and
// the failure report.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "glenvare/files.hpp"
#include "glenvare/recovery.hpp"
#include "glenvare/userdata.hpp"

namespace glenvare {

inline constexpr const char* kAnotherInstallation = "another installation or launch is active";
inline constexpr const char* kUnknownOperation = "unknown operation";
inline constexpr const char* kNewerInstalled = "this version or a newer version is already installed";
inline constexpr const char* kResumingInstallation = "resuming interrupted installation";
inline constexpr const char* kFailureText =
    "Glenvare could not complete the operation. Close the game and retry. If the launcher is damaged, run Setup "
    "again. Details are in update.log.\n\n";

// The flags and buttons of the message box that the launcher uses.
inline constexpr unsigned kIconError = 0x10;
inline constexpr int kButtonOk = 1;

// A message box with the caption "Glenvare"; the result is the pressed button.
class MessageDialog {
 public:
  virtual ~MessageDialog() = default;
  virtual int msg(std::string_view text, unsigned flags) = 0;
};

// Without a desktop the text goes to standard error and "OK" is pressed.
class StderrMessageDialog final : public MessageDialog {
 public:
  int msg(std::string_view text, unsigned flags) override;
};

// The update service's whole life, for the installed version.
using ServeFunction = std::function<Status(const Root& root, std::string_view installed)>;

// One run of the launcher. The files it opens (the install lock, a pinned
// package, the root's own launcher) stay open as long as the object lives,
// which for the program is until the process ends.
class Launcher {
 public:
  Launcher(BuildSettings build, MessageDialog& box, Dialogs& dialogs, UserData data, ServeFunction serve);

  // The arguments include the program name at index 0.
  Status run(const fs::path& executable, const std::vector<std::string>& args);
  // Runs, reports a failure to "update.log" and, unless the first argument
  // is "service", in the message box; the result is the exit code. Without
  // an executable path the failure is that path's error.
  int main(const Result<fs::path>& executable, const std::vector<std::string>& args);

  const Root& root() const { return root_; }

 private:
  Status manual(std::string_view version, const fs::path& package);
  Status remove();

  Root root_;
  MessageDialog& box_;
  Dialogs& dialogs_;
  UserData data_;
  ServeFunction serve_;
  std::vector<File> held_;
  std::optional<PinnedFile> package_;  // what `manual` checks and then runs
};

// The path of the running executable.
Result<fs::path> executable_path();

}  // namespace glenvare
