// Any bytes as a body-tracking model file: the load-time graph rewrite and
// the runtime's import and first run either refuse them or give a network.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "harlen/pose/onnx_graph.hpp"
#include "harlen/pose/runtime.hpp"

// OpenCV meets an allocation it cannot get with an exception, which the
// runtime turns into a refused model; a graph that names a tensor of many
// gigabytes must meet that failure here too, not the sanitizer's abort.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  auto rewritten = harlen::pose::runtime::normalise_model(bytes, {1, 3, 8, 8});
  if (!rewritten) return 0;
  // The rewrite is stable: rewriting its own result changes nothing more.
  const auto& b = rewritten->bytes;
  auto again = harlen::pose::runtime::normalise_model(
      std::span(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()), {1, 3, 8, 8});
  if (!again || again->rewrites != 0) std::abort();
  auto net = harlen::pose::runtime::Network::load("fuzz", bytes, {1, 3, 8, 8});
  if (net) {
    auto session = net->session();
    if (session) (void)session->run(std::vector<float>(3 * 8 * 8, 0.5f));
  }
  return 0;
}
