/*
 * Turns received frames into typed messages, and typed commands into frames. Message::decode picks
 * a record decoder by type id, for 0xAA by source as well, and wrap moves the record or its error
 * into the result. A type id without a case is not an error: it comes back as Unknown with its
 * bytes, so decoding fails only when a payload is refused. In the other direction Command::encode
 * joins the results of payload() and type_id(), two separate visits over the same variant that
 * have to agree on each command's layout.
 */
#include "morvel/protocol.hpp"

#include "skelder/overload.hpp"
#include "text.hpp"

namespace morvel::protocol {

namespace {

using skelder::Overload;

// A ByteView does not own its bytes, so a message that keeps raw payload takes its own copy and
// can outlive the frame.
Bytes copy(ByteView p) { return Bytes(p.begin(), p.end()); }

std::unexpected<WireError> too_short(std::string_view kind, std::size_t need, ByteView p) {
  return std::unexpected(WireError::payload_too_short(kind, need, p.size()));
}

// Wraps a record decoder's result into a Message.
template <class R>
std::expected<Message, WireError> wrap(std::expected<R, WireError>&& r) {
  // Moves on both paths, so a record that holds vectors or strings is not copied. R must be a type
  // that Message can be built from.
  if (!r) return std::unexpected(std::move(r.error()));
  return Message(std::move(*r));
}

// Status frames share one type id, and the payload layout depends on which unit sent them. A
// source without a status layout falls through to Unknown, which keeps the source so that a caller
// can still tell who sent the bytes.
std::expected<Message, WireError> decode_status(const RawFrame& f) {
  const ByteView p = f.payload;
  switch (f.src) {
    case BusAddr::Avr: return wrap(AvrStatus::decode(p));
    case BusAddr::Dsp: return wrap(DspStatus::decode(p));
    case BusAddr::Pi: return wrap(PiStatus::decode(p));
    case BusAddr::App: break;
  }
  return Message(Unknown{f.type_id, f.src, copy(p)});
}

}  // namespace

// Each case either checks the length itself before indexing the payload or leaves that to the
// record's decode. A new case that indexes p directly needs its own check first, since operator[]
// has none.
std::expected<Message, WireError> Message::decode(const RawFrame& f) {
  const ByteView p = f.payload;
  switch (f.type_id) {
    case 0x81:
      // The state is byte 1, after the leading byte that CamState::encode writes as 0x01. Byte 0
      // is not compared, so a payload with another value there still decodes.
      if (p.size() < 2) return too_short("CamState", 2, p);
      return Message(CamState{p[1]});
    case 0x82: return wrap(CamConfig::decode(p));
    case 0x84: return wrap(CamImageAvail::decode(p));
    // Kept raw at whatever length, so even an empty payload gives a WifiScan and no error.
    case 0x87: return Message(WifiScan{copy(p)});
    case 0x89: return wrap(SensorActResp::decode(p));
    case 0x94: {
      // A nack has the layout of an ack and is told apart by the type id alone. It is decoded as
      // ConfigAck and then put into its own type; a failure passes on the error that
      // ConfigAck::decode reported.
      auto ack = ConfigAck::decode(p);
      if (!ack) return std::unexpected(std::move(ack.error()));
      return Message(ConfigNack{*ack});
    }
    case 0x95: return wrap(ConfigAck::decode(p));
    case 0x9B: return wrap(TimeSync::decode(p));
    case 0xA0: return wrap(ConfigResp::decode(p));
    case 0xA2: return wrap(AvrConfigResp::decode(p));
    case 0xA4: return wrap(RadarCal::decode(p));
    case 0xA5:
      // Byte 2 is the mode, matching the three bytes that ModeSet::encode writes.
      if (p.size() < 3) return too_short("ModeSet", 3, p);
      return Message(ModeSet{p[2]});
    case 0xAA: return decode_status(f);
    case 0xB1:
      // The length is still checked although no byte is kept: a shorter payload is an error, not
      // an acknowledgement.
      if (p.size() < 3) return too_short("ModeAck", 3, p);
      return Message(ModeAck{});
    case 0xBF: return wrap(ParamValue::decode(p));
    case 0xC8:
      if (p.size() < 3) return too_short("DspQueryResp", 3, p);
      return Message(DspQueryResp{p[0], p[1], p[2]});
    case 0xD1: return wrap(CalParamResp::decode(p));
    case 0xD3: return wrap(CalDataResp::decode(p));
    case 0xD4: return wrap(FlightResult::decode(p));
    case 0xD9: return wrap(SpeedProfile::decode(p));
    case 0xDE: return wrap(NetConfigResp::decode(p));
    case 0xE3: return wrap(Text::decode(p));
    case 0xE5: return wrap(ShotText::decode(p));
    case 0xE7: return wrap(DevInfoResp::decode(p));
    case 0xE8: return wrap(FlightResultV1::decode(p));
    case 0xE9: return wrap(TrackingStatus::decode(p));
    case 0xEC: return wrap(PrcData::decode(p));
    case 0xED: return wrap(ClubResult::decode(p));
    case 0xEE: return wrap(ClubPrc::decode(p));
    case 0xEF: return wrap(SpinResult::decode(p));
    case 0xF0: return Message(DspDebug{copy(p)});
    case 0xFD: return wrap(ProdInfoResp::decode(p));
    default: return Message(Unknown{f.type_id, f.src, copy(p)});
  }
}

std::string_view Message::name() const {
  // Indexed by the variant's active alternative, so the names must stand in the same order as the
  // types in Variant. The assert below compares only the counts: two swapped names would still
  // compile and mislabel both messages. The returned view points at literals and stays valid after
  // the Message is gone.
  static constexpr std::string_view kNames[] = {
      "AvrStatus",     "DspStatus",      "PiStatus",      "ConfigAck",      "ConfigNack",   "ModeAck",
      "Text",          "ModeSet",        "ParamValue",    "RadarCal",       "ConfigResp",   "AvrConfigResp",
      "DspQueryResp",  "DevInfoResp",    "ProdInfoResp",  "NetConfigResp",  "CalParamResp", "CalDataResp",
      "TimeSync",      "CamState",       "CamConfig",     "CamImageAvail",  "SensorActResp", "WifiScan",
      "FlightResult",  "FlightResultV1", "ClubResult",    "SpinResult",     "SpeedProfile", "TrackingStatus",
      "PrcData",       "ClubPrc",        "ShotText",      "DspDebug",       "Unknown"};
  static_assert(std::size(kNames) == std::variant_size_v<Variant>);
  return kNames[value_.index()];
}

std::uint8_t Command::type_id() const {
  // There is no catch-all lambda, so a command type added to the variant fails to compile here and
  // in payload() until it is given an entry in both.
  return std::visit(Overload{
                        [](const StatusPoll&) -> std::uint8_t { return 0xAA; },
                        [](const ModeSet&) -> std::uint8_t { return 0xA5; },
                        [](const AvrConfigCmd&) -> std::uint8_t { return 0xB0; },
                        [](const ParamReadReq&) -> std::uint8_t { return 0xBE; },
                        [](const ParamValue&) -> std::uint8_t { return 0xBF; },
                        [](const RadarCal&) -> std::uint8_t { return 0xA4; },
                        [](const DspQuery&) -> std::uint8_t { return 0x48; },
                        [](const ConfigQuery&) -> std::uint8_t { return 0x21; },
                        [](const AvrConfigQuery&) -> std::uint8_t { return 0x23; },
                        [](const DevInfoReq&) -> std::uint8_t { return 0x67; },
                        [](const ProdInfoReq&) -> std::uint8_t { return 0xFD; },
                        [](const NetConfigReq&) -> std::uint8_t { return 0xDE; },
                        [](const CalParamReq&) -> std::uint8_t { return 0xD0; },
                        [](const CalDataReq&) -> std::uint8_t { return 0xD2; },
                        [](const TimeSync&) -> std::uint8_t { return 0x9B; },
                        [](const CamState&) -> std::uint8_t { return 0x81; },
                        [](const CamConfig&) -> std::uint8_t { return 0x82; },
                        [](const CamConfigReq&) -> std::uint8_t { return 0x83; },
                        [](const SensorAct&) -> std::uint8_t { return 0x90; },
                        [](const ShotProcessed&) -> std::uint8_t { return 0x69; },
                        [](const ShotIdle&) -> std::uint8_t { return 0x6D; },
                        [](const ConfigAck&) -> std::uint8_t { return 0x95; },
                    },
                    value_);
}

Bytes Command::payload() const {
  // Commands without parameters give an empty payload. CalDataReq hands back its stored bytes as
  // they are, so whoever fills them decides the layout; the other commands build theirs from
  // fields or constants.
  return std::visit(Overload{
                        [](const StatusPoll& c) { return StatusPoll::encode(c.flag); },
                        [](const ModeSet& c) { return ModeSet::encode(c.mode); },
                        [](const AvrConfigCmd& c) { return AvrConfigCmd::encode(c.value); },
                        [](const ParamReadReq& c) { return ParamReadReq::encode(c.param_id); },
                        [](const ParamValue& c) { return c.encode(); },
                        [](const RadarCal& c) { return c.encode(); },
                        [](const DspQuery&) { return Bytes{}; },
                        [](const ConfigQuery&) { return Bytes{}; },
                        [](const AvrConfigQuery&) { return Bytes{}; },
                        [](const DevInfoReq&) { return Bytes{}; },
                        [](const ProdInfoReq& c) { return ProdInfoReq::encode(c.index); },
                        [](const NetConfigReq& c) { return NetConfigReq::encode(c.index); },
                        [](const CalParamReq&) { return CalParamReq::encode(); },
                        [](const CalDataReq& c) { return c.payload; },
                        [](const TimeSync& c) { return c.encode(); },
                        [](const CamState& c) { return CamState::encode(c.state); },
                        [](const CamConfig& c) { return c.encode(); },
                        [](const CamConfigReq&) { return CamConfigReq::encode(); },
                        [](const SensorAct& c) { return SensorAct::encode(c.bytes); },
                        [](const ShotProcessed&) { return Bytes{}; },
                        [](const ShotIdle&) { return Bytes{}; },
                        [](const ConfigAck& c) { return c.encode(); },
                    },
                    value_);
}

// The source is fixed at App. The frame holds plain bytes; markers, escapes and checksum are added
// later by RawFrame::encode.
RawFrame Command::encode(BusAddr dest) const { return RawFrame{payload(), dest, BusAddr::App, type_id()}; }

// One line for logs, built from the plain frame before escaping, so the bytes can differ from
// those on the wire. The size is decimal: a DevInfoReq ends in " 0x67 0B", with no bar because its
// payload is empty.
std::string Command::debug_hex(BusAddr dest) const {
  const RawFrame f = encode(dest);
  std::string s = "APP\u2192";
  s += to_text(f.dest);
  s += " 0x" + text::hex2(f.type_id) + " " + std::to_string(f.payload.size()) + "B";
  if (!f.payload.empty()) {
    s += " | ";
    // Shows at most 20 bytes, and min keeps first() within the payload. A payload of 21 bytes
    // shows 20 followed by dots, while the printed size still gives the full 21.
    text::append_hex(s, ByteView(f.payload).first(std::min<std::size_t>(f.payload.size(), 20)));
    if (f.payload.size() > 20) s += "...";
  }
  return s;
}

}  // namespace morvel::protocol
