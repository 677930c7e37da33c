/*
 * Draws the launcher's question and its progress message with ImGui, one frame per call, and runs
 * each in a shell window. A question runs on the caller's thread and blocks until it is answered
 * or closed, while progress runs on its own thread and shares a mutex-guarded state with its
 * owner. Both take the same process-wide lock without waiting, so a second window gives up instead
 * of queueing.
 */
#include "glenvare/window/windows.hpp"

#include <imgui.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "brivane/gui/theme.hpp"
#include "brivane/window/window.hpp"

extern char** environ;

namespace glenvare::window {
namespace {

namespace shell = brivane::window;

// One of the launcher's windows at a time: the shell's window system and
// ImGui's current context belong to the process.
std::mutex shell_lock;

constexpr ImGuiWindowFlags kWholeWindow = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// Runs `body` inside an ImGui window that fills the shell's window; the
// first frame installs the hub's look.
template <class Body>
void whole_window(bool& styled, Body&& body) {
  // The flag belongs to the caller and outlives the frames; each new window starts with false, so
  // the look is installed again for that window's context.
  if (!styled) {
    brivane::gui::theme::install(ImGui::GetCurrentContext());
    styled = true;
  }
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  // Begin's result can be ignored because ImGui wants End after it in either case.
  ImGui::Begin("glenvare", nullptr, kWholeWindow);
  body();
  ImGui::End();
}

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The progress window's text and its window, shared with its thread.
struct ProgressState {
  std::mutex mutex;
  std::condition_variable shown;
  std::string text;
  bool started = false;  // the window exists, or could not be made
  bool closing = false;
  // Null until the first frame and again after closing; read and used only under the mutex.
  shell::Window* window = nullptr;
};

class ProgressWindow final : public Progress {
 public:
  explicit ProgressWindow(std::string_view text) : state_(std::make_shared<ProgressState>()) {
    state_->text = std::string(text);
    // The thread holds its own reference to the state. The text is set before the thread starts,
    // so that write needs no lock.
    thread_ = std::thread([state = state_] { run(*state); });
    std::unique_lock lock(state_->mutex);
    // The predicate covers a notification sent before the wait begins, as well as spurious
    // wakeups.
    state_->shown.wait(lock, [&] { return state_->started; });
  }
  ~ProgressWindow() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->closing = true;
      // Asks for a frame at once, since only a frame looks at the closing flag.
      if (state_->window != nullptr) state_->window->repaint_after(std::chrono::milliseconds(0));
    }
    // Joined after the lock is released: the thread takes the same mutex in its frames and in the
    // closing callback, and would otherwise never finish.
    thread_.join();
  }
  void text(std::string_view text) override {
    std::lock_guard lock(state_->mutex);
    state_->text = std::string(text);
    if (state_->window != nullptr) state_->window->repaint_after(std::chrono::milliseconds(0));
  }

 private:
  static void run(ProgressState& state) {
    pthread_setname_np(pthread_self(), "glv-progress");
    auto started = [&] {
      std::lock_guard lock(state.mutex);
      state.started = true;
      state.shown.notify_all();
    };
    std::unique_lock gui(shell_lock, std::try_to_lock);
    // Another window holds the lock: the constructor is still released, the thread ends, and later
    // texts are stored but not shown.
    if (!gui.owns_lock()) return started();
    bool styled = false;
    shell::WindowOptions options{"Glenvare Update", 460, 130, {}};
    options.closing = [&](shell::Window&) {
      std::lock_guard lock(state.mutex);
      // From here text() and the destructor find null and leave the window alone.
      state.window = nullptr;
    };
    auto made = shell::run_window(options, [&](shell::Window& window) {
      std::string text;
      {
        std::lock_guard lock(state.mutex);
        // The first frame publishes the window and lets the constructor return.
        if (state.window == nullptr) {
          state.window = &window;
          state.started = true;
          state.shown.notify_all();
        }
        if (state.closing) window.close();
        // Copied so that drawing runs without the mutex and text() is not held up by it.
        text = state.text;
      }
      whole_window(styled, [&] { draw_progress(text); });
    });
    // Without a window no frame may have released the constructor, so it is done here.
    if (!made) started();
  }

  std::shared_ptr<ProgressState> state_;
  std::thread thread_;
};

}  // namespace

bool display_present() { return set("DISPLAY") || set("WAYLAND_DISPLAY"); }

std::optional<Answer> draw_question(std::string_view text, bool error) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const char* labels[] = {"Yes", "No", "Cancel"};
  const Answer answers[] = {Answer::yes, Answer::no, Answer::cancel};
  float row = ImGui::GetFrameHeight();
  ImGui::PushStyleColor(ImGuiCol_Text, error ? brivane::gui::theme::DANGER : brivane::gui::theme::WARN);
  ImGui::TextUnformatted(error ? "Error" : "Warning");
  ImGui::PopStyleColor();
  // A negative height leaves that much free at the bottom, here one button row and its spacing;
  // long text scrolls inside the child.
  ImGui::BeginChild("text", {0, -(row + style.ItemSpacing.y)});
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  // The buttons sit at the right, each as wide as its label needs.
  float width = 0;
  // With labels 20, 15 and 40 wide, padding 4 and spacing 8, this gives 28 + 23 + 48 = 99, and the
  // two gaps make 115.
  for (const char* label : labels) width += ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x;
  width += 2 * style.ItemSpacing.x;
  // A content edge at 512 puts the row at 397; max keeps it from starting left of the cursor in a
  // narrow window.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
  std::optional<Answer> answer;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    if (ImGui::Button(labels[i])) answer = answers[i];
  }
  // False ignores key repeat. Being checked last, Escape wins over a button pressed in the same
  // frame.
  if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) answer = Answer::cancel;
  return answer;
}

void draw_progress(std::string_view text) {
  const ImVec2 room = ImGui::GetContentRegionAvail();
  const float wrap = room.x;
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, wrap);
  const ImVec2 at = ImGui::GetCursorPos();
  // In a room of 444 by 114, text of 200 by 14 moves by 122 and 50; text larger than the room
  // stays at the start.
  ImGui::SetCursorPos({at.x + std::max(0.0F, (room.x - size.x) / 2), at.y + std::max(0.0F, (room.y - size.y) / 2)});
  // One pixel beyond the measured width, so rounding does not wrap a line that was measured as
  // fitting.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + size.x + 1);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
}

std::optional<Answer> WindowPrompt::ask(std::string_view text, bool error) {
  if (!display_present()) return std::nullopt;
  std::unique_lock gui(shell_lock, std::try_to_lock);
  if (!gui.owns_lock()) return std::nullopt;
  Answer answer = Answer::cancel;  // the window's close box
  bool styled = false;
  auto made = shell::run_window({"Glenvare", 520, 260, {}}, [&](shell::Window& window) {
    whole_window(styled, [&] {
      if (auto a = draw_question(text, error)) {
        answer = *a;
        window.close();
      }
    });
  });
  if (!made) return std::nullopt;
  return answer;
}

void WindowPrompt::open_log(const fs::path& log) {
  // The viewer outlives the question: a shell in between leaves it to run on
  // its own, and the path stays one argument.
  std::string script = "xdg-open \"$1\" >/dev/null 2>&1 &";
  std::string path = log.string();
  char sh[] = "/bin/sh";
  char dash_c[] = "-c";
  // Becomes $0 of the script, which makes the path $1.
  char name[] = "sh";
  char* argv[] = {sh, dash_c, script.data(), name, path.data(), nullptr};
  pid_t pid = 0;
  // Waits only for the shell, which exits once the viewer is in the background, so no zombie is
  // left.
  if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
}

std::unique_ptr<Progress> open_progress(std::string_view text) {
  if (!display_present()) return std::make_unique<SilentProgress>();
  return std::make_unique<ProgressWindow>(text);
}

}  // namespace glenvare::window
