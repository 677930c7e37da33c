#pragma once
// The launcher's questions to the user. A question goes to the first way of
// asking that can ask now: a window when there is a display, the terminal
// when standard input is one. With none, the answer is Cancel, as a closed
// message box gives, and the log says that nobody was asked.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "glenvare/files.hpp"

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

// One way of putting a question to the user.
class Prompt {
 public:
  virtual ~Prompt() = default;
  // The answer; none when this way cannot ask now.
  virtual std::optional<Answer> ask(std::string_view text, bool error) = 0;
  // Shows the log where this way's user reads it.
  virtual void open_log(const fs::path& log) = 0;
};

// Asks on the terminal that `in` is: the text, then "Yes, No or Cancel?
// [y/n/c] " on `out` until a line answers; the end of the input is Cancel.
// The log is shown by copying its end to `out`.
class TerminalPrompt final : public Prompt {
 public:
  TerminalPrompt(int in, int out) : in_(in), out_(out) {}
  std::optional<Answer> ask(std::string_view text, bool error) override;
  void open_log(const fs::path& log) override;

 private:
  int in_;
  int out_;
};

// The launcher's dialogs: the prompts in order, then the answer Cancel with
// the question's text on standard error and a line for `log`.
class UserDialogs final : public Dialogs {
 public:
  using LogLine = std::function<void(std::string_view)>;
  UserDialogs(std::vector<std::unique_ptr<Prompt>> prompts, LogLine log);
  Answer ask(std::string_view text, bool error) override;
  // Through the prompt that gave the last answer.
  void open_log(const fs::path& log) override;

 private:
  std::vector<std::unique_ptr<Prompt>> prompts_;
  LogLine log_;
  Prompt* answered_ = nullptr;
};

}  // namespace glenvare
