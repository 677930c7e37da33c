// Any bytes as a Windows executable's version resource: the resource
// directory walk and the VS_VERSIONINFO blocks must refuse malformed input
// with an error, never crash, loop or read past the bytes.
#include <cstdint>
#include <cstdlib>

#include "glenvare/pe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  glenvare::MemorySource src({data, size});
  if (auto pe = glenvare::parse_pe(src)) {
    if (auto info = glenvare::version_info(src, *pe)) {
      if (info->empty() || info->size() > glenvare::kMaxVersionInfo) std::abort();
      (void)glenvare::version_strings(*info);
    }
  }
  // The same bytes as the version information itself.
  (void)glenvare::version_strings({data, size});
  return 0;
}
