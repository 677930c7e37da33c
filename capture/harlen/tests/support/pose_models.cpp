/*
 * Runs a Python model maker into a folder named after the process, and reads files back as bytes
 * or floats.
 */
#include "support/pose_models.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace harlen::testing {

std::filesystem::path made_models(const std::string& prefix, const std::string& options) {
  // The folders made, removed when the program ends.
  static struct Cleanup {
    std::vector<std::filesystem::path> made;
    // Errors go into ec, so one folder that cannot be removed does not stop the rest.
    ~Cleanup() {
      for (const auto& p : made) {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
      }
    }
  } cleanup;
  // The process id keeps test programs running at once apart; the same prefix used twice in one
  // process gives the same folder.
  const auto d = std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()));
  std::filesystem::create_directories(d);
  cleanup.made.push_back(d);
  // The command goes through the shell, so options may hold several arguments, while a space in a
  // path would split it.
  std::string cmd = std::string("/usr/bin/python3 ") + HARLEN_MODEL_MAKER + " " + d.string();
  if (!options.empty()) cmd += " " + options;
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "model maker failed: %s\n", cmd.c_str());
  return d;
}

const std::filesystem::path& pose_model_dir() {
  static const std::filesystem::path dir = made_models("harlen-pose-models-", "");
  return dir;
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> read_floats(const std::filesystem::path& path) {
  const auto b = read_bytes(path);
  // Left-over bytes are dropped: 10 bytes give 2 floats.
  std::vector<float> f(b.size() / 4);
  std::memcpy(f.data(), b.data(), f.size() * 4);
  return f;
}

}  // namespace harlen::testing
