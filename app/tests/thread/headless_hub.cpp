// The hub program for the ThreadSanitizer build: the same program without
// its window, which that build does not compile.
#include <expected>
#include <string>

#include "brivane/app/hub.hpp"

int main(int argc, char** argv) {
  return brivane::hub::run(argc, argv, [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("this test program has no window"));
  });
}
