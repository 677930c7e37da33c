#pragma once
// The ONNX models of the body-tracking tests, made once per test run by
// make_models.py with Debian's python3-onnx.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace harlen::testing {

// The folder holding the generated models; made on first use.
const std::filesystem::path& pose_model_dir();
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
// Raw little-endian float32 values.
std::vector<float> read_floats(const std::filesystem::path& path);

}  // namespace harlen::testing
