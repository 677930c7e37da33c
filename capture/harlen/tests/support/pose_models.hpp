#pragma once
// The ONNX models of the body-tracking tests, made once per test run by
// make_models.py with Debian's python3-onnx.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace harlen::testing {

// A new temporary folder `<prefix><pid>` that the model maker filled, run with
// `options` on its command line; removed when the program ends. A failed
// maker leaves the folder without models: every read of one fails.
std::filesystem::path made_models(const std::string& prefix, const std::string& options);
// The folder holding the generated models; made on first use.
const std::filesystem::path& pose_model_dir();
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
// Raw little-endian float32 values.
std::vector<float> read_floats(const std::filesystem::path& path);

}  // namespace harlen::testing
