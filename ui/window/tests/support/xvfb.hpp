#pragma once
// A private X server for the window's tests: Xvfb on a display number of
// its own, made the DISPLAY of this process for the test's life.

#include <optional>
#include <string>

namespace brivane::window::testing {

class VirtualScreen {
 public:
  // Starts Xvfb; nothing when it is not installed or does not come up
  // (`why` says which).
  static std::optional<VirtualScreen> start(std::string& why);
  VirtualScreen(VirtualScreen&& other) noexcept;
  VirtualScreen& operator=(VirtualScreen&&) = delete;
  ~VirtualScreen();

  const std::string& display() const { return display_; }

 private:
  VirtualScreen(int pid, std::string display, std::optional<std::string> previous);
  int pid_;
  std::string display_;
  std::optional<std::string> previous_;  // DISPLAY before
};

}  // namespace brivane::window::testing
