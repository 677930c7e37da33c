#include "support/pose_models.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace harlen::testing {

const std::filesystem::path& pose_model_dir() {
  static const std::filesystem::path dir = [] {
    const auto d = std::filesystem::temp_directory_path() / ("harlen-pose-models-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    const std::string cmd = std::string("/usr/bin/python3 ") + HARLEN_MODEL_MAKER + " " + d.string();
    // A failed maker leaves the folder without models: every read of one fails.
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "model maker failed: %s\n", cmd.c_str());
    // Removed when the test program ends.
    static struct Cleanup {
      std::filesystem::path p;
      ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
      }
    } cleanup{d};
    return d;
  }();
  return dir;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> read_floats(const std::filesystem::path& path) {
  const auto b = read_bytes(path);
  std::vector<float> f(b.size() / 4);
  std::memcpy(f.data(), b.data(), f.size() * 4);
  return f;
}

}  // namespace harlen::testing
