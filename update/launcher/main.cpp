// GlenvareLauncher: starts the installed game, installs, repairs or removes
// it, and serves the running game as its update service.

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "glenvare/authenticode.hpp"
#include "glenvare/feed.hpp"
#include "glenvare/game.hpp"
#include "glenvare/launcher.hpp"
#include "glenvare/platform.hpp"
#include "glenvare/service.hpp"
#include "glenvare/version.hpp"
#include "glenvare/window/windows.hpp"
#include "glenvare/windows_side.hpp"

namespace {

glenvare::BuildSettings build_settings() {
  glenvare::BuildSettings b;
  b.origin = GLENVARE_BUILD_ORIGIN;
  b.channel = GLENVARE_BUILD_CHANNEL;
  b.signing_key = GLENVARE_BUILD_SIGNING_KEY;
  b.subject_pin = GLENVARE_BUILD_SUBJECT_PIN;
  return b;
}

// The update service: the game that started it is its parent, and it talks
// to the game over standard input and output. A Windows game under the
// runner starts it through the Windows side, which carries those streams;
// the game is then the one process that runs the installed version (the
// side's parent in the runner's world, which is nobody's parent here).
glenvare::Status serve_game(const glenvare::Root& root, std::string_view installed, glenvare::Dialogs& dialogs,
                            bool through_windows_side) {
  glenvare::ServiceOptions options;
  options.parent = through_windows_side ? glenvare::game_process(root, installed)
                                        : static_cast<std::uint32_t>(::getppid());
  options.http.ca_file = GLENVARE_BUILD_RELEASE_ROOTS;
  options.data = glenvare::UserData::system();
  options.dialogs = &dialogs;
  return glenvare::serve(root, installed, std::move(options));
}

}  // namespace

int main(int argc, char** argv) {
  // Code signatures chain to the build's own roots when it names them, else
  // to the system's.
  glenvare::set_signature_verifier(std::make_shared<glenvare::AuthenticodeVerifier>(GLENVARE_BUILD_CODE_SIGNING_ROOTS));
  // The game, its installers and the system's tools are Windows programs;
  // a build for another system names the program that starts them here.
  glenvare::set_windows_runner(GLENVARE_BUILD_WINDOWS_RUNNER);
  // A release's minimum Windows version is compared with the one that the
  // runner presents to the game.
  glenvare::set_runner_windows_version(GLENVARE_BUILD_RUNNER_WINDOWS_VERSION);
  // Started by the Windows side, this program's standard streams are its
  // connections.
  auto link = glenvare::WindowsLink::join();
  // Questions go to a window of our own when there is a display, else to
  // the terminal when standard input is one; an installation shows its
  // progress in a window when there is a display.
  glenvare::set_progress_opener(glenvare::window::open_progress);
  std::vector<std::unique_ptr<glenvare::Prompt>> prompts;
  prompts.push_back(std::make_unique<glenvare::window::WindowPrompt>());
  prompts.push_back(std::make_unique<glenvare::TerminalPrompt>(STDIN_FILENO, STDERR_FILENO));
  glenvare::Launcher* running = nullptr;
  glenvare::UserDialogs dialogs(std::move(prompts), [&running](std::string_view line) {
    if (running != nullptr) glenvare::log_error(running->root(), line);
  });
  std::vector<std::string> args(argv, argv + argc);
  glenvare::StderrMessageDialog box;
  const bool linked = link && *link;
  glenvare::Launcher launcher(build_settings(), box, dialogs, glenvare::UserData::system(),
                              [&dialogs, linked](const glenvare::Root& root, std::string_view installed) {
                                return serve_game(root, installed, dialogs, linked);
                              });
  running = &launcher;
  auto executable = glenvare::executable_path();
  if (!link) {
    // Nobody to talk to: the reason goes to update.log beside the program.
    if (executable) glenvare::log_error(glenvare::Root{executable->parent_path(), {}}, link.error().message);
    return 1;
  }
  int code = launcher.main(executable, args);
  if (*link) (*link)->finish(code);
  return code;
}
