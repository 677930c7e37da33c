// Any bytes through the R10's link layers: as a multi-link packet, as a
// COBS-wrapped GFDI frame and as a bare one, each payload as the device's
// information, capabilities, a fragment header and a protobuf envelope. No
// crash; a COBS decoding encodes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "dunmere/cobs.hpp"
#include "dunmere/gfdi.hpp"
#include "dunmere/multilink.hpp"
#include "dunmere/proto.hpp"

namespace {

void payloads(std::span<const std::uint8_t> payload) {
  (void)dunmere::gfdi::parse_device_info(payload);
  (void)dunmere::gfdi::parse_capabilities(payload);
  (void)dunmere::gfdi::parse_frag_header(payload);
  (void)dunmere::proto::decode_envelope(payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)dunmere::multilink::parse_register_answer(bytes);
  if (size > 0) (void)dunmere::multilink::strip_handle(bytes, data[0]);
  if (auto decoded = dunmere::cobs::decode(bytes)) {
    auto again = dunmere::cobs::decode(dunmere::cobs::encode(*decoded));
    if (!again || *again != *decoded) std::abort();
  }
  if (auto frame = dunmere::gfdi::parse_cobs_frame(bytes)) payloads(frame->payload);
  if (auto frame = dunmere::gfdi::parse_frame(bytes)) payloads(frame->payload);
  payloads(bytes);
  return 0;
}
