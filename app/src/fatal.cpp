/*
 * Writes the text as one line to stderr and exits with code 101, skipping destructors.
 */
#include "brivane/app/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brivane {

void fatal(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace brivane
