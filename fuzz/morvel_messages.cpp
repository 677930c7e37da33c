// Any payload under any type code and source into the radar's message
// decoder, and the same bytes as a whole frame into the connection's frame
// decoder: no crash, errors have texts, and the records the client also
// sends decode back to themselves after encoding.
#include <cstdint>
#include <cstdlib>

#include "morvel/conn.hpp"
#include "morvel/protocol.hpp"

namespace {

using namespace morvel::protocol;

constexpr morvel::BusAddr kAddrs[] = {morvel::BusAddr::App, morvel::BusAddr::Pi, morvel::BusAddr::Avr,
                                      morvel::BusAddr::Dsp};

template <class R>
void round_trip(const R& record, std::uint8_t type_id, morvel::BusAddr src) {
  const morvel::RawFrame frame = Command(record).encode(src);
  auto back = Message::decode(morvel::RawFrame{frame.payload, morvel::BusAddr::App, src, type_id});
  if (!back || !back->is<R>() || *back->get_if<R>() != record) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const morvel::BusAddr src = kAddrs[data[0] & 3];
  const std::uint8_t type_id = data[1];
  const morvel::RawFrame frame{morvel::Bytes(data + 2, data + size), morvel::BusAddr::App, src, type_id};
  auto m = Message::decode(frame);
  if (!m) {
    const morvel::WireError e = m.error().with_raw(frame.payload);
    if (e.to_string().empty() || e.describe().empty()) std::abort();
  } else {
    if (m->name().empty()) std::abort();
    if (const auto* a = m->get_if<ConfigAck>()) round_trip(*a, type_id, src);
    if (const auto* r = m->get_if<RadarCal>()) round_trip(*r, type_id, src);
    if (const auto* t = m->get_if<TimeSync>()) round_trip(*t, type_id, src);
    if (const auto* p = m->get_if<ParamValue>(); p && std::holds_alternative<Int24>(p->value)) {
      round_trip(*p, type_id, src);
    }
    // Every frame decodes the same through the connection's path.
    // (Messages are compared by kind: a FLOAT40 field may be NaN.)
    auto env = morvel::decode_wire(frame.encode());
    if (!env || env->payload != frame.payload || env->message.name() != m->name()) std::abort();
  }
  // The raw bytes as a frame of their own.
  auto env = morvel::decode_wire(std::span<const std::uint8_t>(data, size));
  if (!env) (void)env.error().to_string();
  return 0;
}
