// Any bytes as a signed Windows executable: the PE headers, the certificate
// table, the PKCS#7 message, its indirect data and the image digest must
// refuse malformed input with an error, never crash or read past the bytes.
#include <cstdint>
#include <cstdlib>

#include "glenvare/authenticode.hpp"
#include "glenvare/pe.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // No trusted roots: every chain fails, after everything before it was read.
  static glenvare::AuthenticodeVerifier verifier{"/nonexistent/roots.pem"};
  glenvare::MemorySource src({data, size});
  auto leaf = verifier.verify(src);
  if (leaf) std::abort();
  if (!leaf.error().message.starts_with("Authenticode: ") || !leaf.error().status) std::abort();
  if (auto pe = glenvare::parse_pe(src)) (void)glenvare::image_digest(src, *pe, "SHA256");
  return 0;
}
