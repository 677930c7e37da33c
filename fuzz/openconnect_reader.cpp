// Any text into the strict Open Connect readers: no crash, every refusal has
// a text, and what reads is written to text that reads back and is written
// the same way again. The same text as a receive buffer: taking messages
// from its front after bad bytes always makes progress and ends.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "openconnect/client/api.hpp"
#include "openconnect/wire.hpp"

namespace {

namespace api = brivane::openconnect::client::api;

template <class Read, class Write>
void round_trip(std::string_view text, Read read, Write write) {
  auto first = read(text);
  if (!first) {
    if (first.error().message.empty()) std::abort();
    return;
  }
  const std::string written = write(*first);
  auto again = read(written);
  if (!again || write(*again) != written) std::abort();
}

template <class T>
void take_all(std::string_view text) {
  std::string buffer(text);
  for (;;) {
    std::optional<skelder::json::ReadError> dropped;
    const std::size_t before = buffer.size();
    auto next = brivane::openconnect::wire::skip_bad<T>(buffer, dropped);
    if (buffer.size() > before || (dropped && dropped->to_string().empty())) std::abort();
    auto* taken = std::get_if<brivane::openconnect::wire::Taken<T>>(&next);
    if (taken == nullptr) return;
    if (taken->length == 0 || taken->length > buffer.size()) std::abort();
    buffer.erase(0, taken->length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  round_trip(text, api::read_message, api::write_message);
  round_trip(text, api::read_response, api::write_response);
  if (auto r = api::read_response(text); r && r->player_info) {
    if (r->player_info->club) (void)api::club_from_code(*r->player_info->club);
    if (r->player_info->handed) (void)api::hand_from_code(*r->player_info->handed);
  }
  take_all<api::GsProMessage>(text);
  take_all<api::GsProResponse>(text);
  (void)api::club_from_code(text);
  (void)api::hand_from_code(text);
  return 0;
}
