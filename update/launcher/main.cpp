// GlenvareLauncher: starts the installed game, installs, repairs or removes
// it, and serves the running game as its update service.

#include <memory>
#include <string>
#include <vector>

#include "glenvare/authenticode.hpp"
#include "glenvare/feed.hpp"
#include "glenvare/game.hpp"
#include "glenvare/launcher.hpp"
#include "glenvare/version.hpp"

namespace {

glenvare::BuildSettings build_settings() {
  glenvare::BuildSettings b;
  b.origin = GLENVARE_BUILD_ORIGIN;
  b.channel = GLENVARE_BUILD_CHANNEL;
  b.signing_key = GLENVARE_BUILD_SIGNING_KEY;
  b.subject_pin = GLENVARE_BUILD_SUBJECT_PIN;
  return b;
}

// The update service until its loop is part of this program: it checks its
// start as the service does, then ends with an error.
// joins launcher at merge
glenvare::Status serve_standin(const glenvare::Root& root, std::string_view installed) {
  if (!glenvare::is_release_version(installed)) return glenvare::fail(glenvare::kInvalidRelease);
  if (glenvare::fault_marker(root, "test-stop-service-" + std::string(installed))) return {};
  auto active = glenvare::active(root);
  if (!active || *active != installed) return glenvare::fail(glenvare::kInvalidRelease);
  return glenvare::fail("the update service is not part of this build");
}

}  // namespace

int main(int argc, char** argv) {
  // Code signatures chain to the build's own roots when it names them, else
  // to the system's.
  glenvare::set_signature_verifier(std::make_shared<glenvare::AuthenticodeVerifier>(GLENVARE_BUILD_CODE_SIGNING_ROOTS));
  std::vector<std::string> args(argv, argv + argc);
  glenvare::StderrMessageDialog box;
  glenvare::ConsoleDialogs dialogs;
  glenvare::Launcher launcher(build_settings(), box, dialogs, glenvare::UserData::system(), serve_standin);
  return launcher.main(glenvare::executable_path(), args);
}
