#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "glenvare/dialogs.hpp"
#include "test_support.hpp"

namespace glenvare {
namespace {

std::string drain(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

TEST(TerminalPrompt, AsksUntilALineAnswersAndTheEndOfInputIsCancel) {
  struct Case {
    const char* typed;
    bool close_after;  // the terminal goes away after the typed text
    Answer answer;
  };
  const Case cases[] = {
      {"y\n", false, Answer::yes},        {" No \n", false, Answer::no},        {"cancel\n", false, Answer::cancel},
      {"maybe\nYES\n", false, Answer::yes}, {"", true, Answer::cancel},         {"perhaps\n", true, Answer::cancel},
  };
  for (const auto& c : cases) {
    int master = -1, terminal = -1;
    ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::string typed = c.typed;
    ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    if (c.close_after) {
      // What was typed is read first; then the end of the input.
      ::write(master, "\x04", 1);
    }
    TerminalPrompt prompt(terminal, out[1]);
    EXPECT_EQ(prompt.ask("The update failed.\n\nYes: Retry", true), c.answer) << c.typed;
    ::close(out[1]);
    auto shown = drain(out[0]);
    EXPECT_TRUE(shown.starts_with("The update failed.\n\nYes: Retry\n\nYes, No or Cancel? [y/n/c] ")) << shown;
    ::close(out[0]);
    ::close(master);
    ::close(terminal);
  }

  // Standard input that is no terminal is not asked.
  int in[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ::write(in[1], "y\n", 2);
  EXPECT_EQ(TerminalPrompt(in[0], in[1]).ask("text", false), std::nullopt);
  ::close(in[0]);
  ::close(in[1]);
}

struct FixedPrompt final : Prompt {
  std::optional<Answer> answer;
  int asked = 0;
  std::vector<fs::path> logs;
  explicit FixedPrompt(std::optional<Answer> a) : answer(a) {}
  std::optional<Answer> ask(std::string_view, bool) override {
    ++asked;
    return answer;
  }
  void open_log(const fs::path& log) override { logs.push_back(log); }
};

TEST(UserDialogs, TheFirstPromptThatCanAskAnswersElseCancelIsLogged) {
  auto cannot = std::make_unique<FixedPrompt>(std::nullopt);
  auto yes = std::make_unique<FixedPrompt>(Answer::yes);
  auto* cannot_p = cannot.get();
  auto* yes_p = yes.get();
  std::vector<std::unique_ptr<Prompt>> prompts;
  prompts.push_back(std::move(cannot));
  prompts.push_back(std::move(yes));
  std::vector<std::string> logged;
  UserDialogs dialogs(std::move(prompts), [&](std::string_view line) { logged.emplace_back(line); });
  EXPECT_EQ(dialogs.ask("Retry?", true), Answer::yes);
  dialogs.open_log("/tmp/update.log");
  EXPECT_EQ(cannot_p->asked, 1);
  EXPECT_EQ(yes_p->logs, std::vector<fs::path>{"/tmp/update.log"});
  EXPECT_TRUE(logged.empty());

  UserDialogs nobody({}, [&](std::string_view line) { logged.emplace_back(line); });
  EXPECT_EQ(nobody.ask("The update couldn\u2019t be completed.\n\nYes: Open Glenvare", false), Answer::cancel);
  EXPECT_EQ(logged, std::vector<std::string>{"no display or terminal to ask, so the answer is Cancel: \"The update "
                                             "couldn\u2019t be completed.\""});
}

}  // namespace
}  // namespace glenvare
