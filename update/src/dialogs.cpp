/*
 * Puts a question to the user through the first prompt able to ask it, and later shows a log
 * through that same prompt. UserDialogs tries its prompts in order and remembers which one
 * answered. TerminalPrompt is the one that talks over a pair of descriptors, and it steps aside
 * when its input is not a terminal. With no answer from any prompt, the question goes to standard
 * error and counts as Cancel.
 */
#include "glenvare/dialogs.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iostream>
#include <string>

namespace glenvare {
namespace {

constexpr std::size_t kShownLog = 16384;  // the end of the log a terminal gets

void write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    auto n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One line from the terminal; none at the end of the input.
std::optional<std::string> read_line(int fd) {
  std::string line;
  for (;;) {
    char c;
    auto n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A last line without its newline still counts as a line.
      if (line.empty()) return std::nullopt;
      return line;
    }
    if (c == '\n') return line;
    // Characters past the 256th are read and dropped, so the rest of an overlong line is not taken
    // for the next answer.
    if (line.size() < 256) line.push_back(c);
  }
}

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::optional<Answer> TerminalPrompt::ask(std::string_view text, bool) {
  if (::isatty(in_) != 1) return std::nullopt;
  write_text(out_, std::string(text) + "\n\n");
  for (;;) {
    write_text(out_, "Yes, No or Cancel? [y/n/c] ");
    auto line = read_line(in_);
    if (!line) {
      write_text(out_, "\n");
      return Answer::cancel;
    }
    std::string word;
    for (char c : *line)
      if (!std::isspace(static_cast<unsigned char>(c))) word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (word == "y" || word == "yes") return Answer::yes;
    if (word == "n" || word == "no") return Answer::no;
    if (word == "c" || word == "cancel") return Answer::cancel;
  }
}

void TerminalPrompt::open_log(const fs::path& log) {
  auto text = read_file(log);
  if (!text) {
    write_text(out_, log.string() + ": " + text.error().message + "\n");
    return;
  }
  std::string_view shown = *text;
  // Keeps the tail: of 20000 bytes the first 3616 are dropped, which can cut into a line.
  if (shown.size() > kShownLog) shown = shown.substr(shown.size() - kShownLog);
  write_text(out_, "---- " + log.string() + "\n" + std::string(shown) + "----\n");
}

UserDialogs::UserDialogs(std::vector<std::unique_ptr<Prompt>> prompts, LogLine log)
    : prompts_(std::move(prompts)), log_(std::move(log)) {}

Answer UserDialogs::ask(std::string_view text, bool error) {
  for (auto& prompt : prompts_) {
    if (auto answer = prompt->ask(text, error)) {
      // A plain pointer into prompts_, which keeps the ownership.
      answered_ = prompt.get();
      return *answer;
    }
  }
  // Forgets an earlier prompt, so open_log does nothing after an unanswered question.
  answered_ = nullptr;
  std::cerr << text << "\n";
  if (log_) log_("no display or terminal to ask, so the answer is Cancel: \"" + std::string(first_line(text)) + "\"");
  return Answer::cancel;
}

void UserDialogs::open_log(const fs::path& log) {
  if (answered_ != nullptr) answered_->open_log(log);
}

}  // namespace glenvare
