/*
 * Turns the alternative held by an Error into one line of readable text, adding the path, detail,
 * file position or system message it carries. Some messages also tell the user what to do next.
 */
#include "rolvast/error.hpp"

#include "skelder/overload.hpp"
#include "skelder/textfmt.hpp"

namespace rolvast {

using skelder::Overload;

// std::visit needs an overload for each alternative of value_, so an alternative added to Error
// without a lambda here stops the build. Lambdas without data wrap their literal in std::string
// because the visit needs one common return type.
std::string Error::to_string() const {
  return std::visit(
      Overload{
          [](const NotSupported&) { return std::string("trackball input is not supported on this platform (Linux only)"); },
          [](const PermissionDenied& e) {
            return "permission denied opening " + e.path +
                   ": add your user to the `input` group (`sudo usermod -aG input $USER`, then log out and back "
                   "in) or install a udev rule that tags input devices `uaccess`";
          },
          [](const Grabbed& e) { return e.path + " is grabbed by another process (exclusive grab, EBUSY)"; },
          [](const NoDevice& e) { return "no input device found: " + e.detail; },
          [](const Ambiguous& e) {
            // The candidates are listed after the count, so two paths read "found 2
            // trackballs/mice, ..." followed by both, separated by commas.
            return "found " + std::to_string(e.paths.size()) +
                   " trackballs/mice, choose one with the `device` setting: " + skelder::textfmt::join(e.paths, ", ");
          },
          [](const NotAPointer& e) { return e.path + " has no relative X/Y axes (not a trackball or mouse)"; },
          [](const Disconnected&) { return std::string("input device disconnected"); },
          [](const Stopped&) { return std::string("stopped"); },
          [](const Recording& e) { return e.file + ":" + std::to_string(e.line) + ": " + e.message; },
          [](const Io& e) { return e.error.message(); },
      },
      value_);
}

}  // namespace rolvast
