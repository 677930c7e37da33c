/*
 * Turns typed messages into checksummed binary frames and back. Outgoing, Message::payload writes
 * the fields through Writer and to_frame hands the bytes to encode_frame, which adds header and
 * CRC. Incoming, bytes pushed into FrameReader pile up in its buffer until next_frame finds a
 * whole frame with a matching CRC, and Message::decode then reads the payload through Reader.
 * Bytes that belong to no frame collect in `skipped`, which the caller has to empty. Payloads
 * carry no field tags, so payload and decode must keep the same field order and widths.
 */
#include "pureplay/connect/codec.hpp"

#include <algorithm>
#include <bit>

#include "skelder/utf8.hpp"

namespace brivane::pureplay::connect::codec {

namespace {

// Each entry is what the CRC register becomes after one byte value has been shifted out bit by
// bit, lowest bit first, with the reflected CRC-32C polynomial. This lets crc32c do a whole byte
// per lookup in place of eight shifts.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1U) ? (c >> 1) ^ 0x82F63B78U : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Keeps the leading zero, so 0x0A gives "0A".
std::string hex2(std::uint8_t b) { return {kHexDigits[b >> 4], kHexDigits[b & 0xF]}; }

// Little-endian writes into a payload.
class Writer {
 public:
  void u8(std::uint8_t v) { out_.push_back(v); }
  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    // Lowest byte first, so 0x01020304 goes out as 04 03 02 01; Reader::u32 puts it together the
    // same way.
    for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  // Sends the float's bit pattern unchanged, so Reader::f32 gets back exactly the same value.
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  // The value when its bit is set in `fields`, else 0.
  void f32_if(std::uint16_t fields, std::uint16_t bit, float v) { f32((fields & bit) ? v : 0.0F); }
  // A length byte and the text, cut to 255 bytes at a character boundary.
  void string(std::string_view s) {
    std::size_t n = s.size();
    if (n > 255) {
      // s[n] is the first byte left out. While it is a UTF-8 continuation byte the cut would split
      // a character, so n moves back to that character's first byte. With 254 ASCII bytes and then
      // a two-byte character, n goes from 255 to 254 and the whole character is dropped.
      n = 255;
      while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    }
    out_.push_back(static_cast<std::uint8_t>(n));
    out_.insert(out_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Callable just on an rvalue, so the caller has to write std::move(w).take() and thereby shows
  // that the writer is used up.
  Bytes take() && { return std::move(out_); }

 private:
  Bytes out_;
};


// Wraps a filled message struct as the success result of decode; callers pass std::move where the
// struct holds strings, to spare a copy.
template <class T>
std::expected<Message, DecodeError> done(T&& value) {
  return Message(std::forward<T>(value));
}

}  // namespace

// The register starts as all ones and is inverted at the end, as CRC-32C defines. Both
// encode_frame and next_frame call this, so a change here breaks the exchange with peers even
// though the two would still agree with each other.
std::uint32_t crc32c(ByteView bytes) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (std::uint8_t b : bytes) crc = kCrcTable[(crc ^ b) & 0xFFU] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFU;
}

std::string hex(ByteView bytes) {
  std::string out;
  if (bytes.empty()) return out;
  // Two digits per byte and a space between bytes: 3 bytes need 3 * 3 - 1 = 8 characters. The
  // empty case has to return earlier, as 0 * 3 - 1 would wrap round to a huge size.
  out.reserve(bytes.size() * 3 - 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.push_back(kHexDigits[bytes[i] >> 4]);
    out.push_back(kHexDigits[bytes[i] & 0xF]);
  }
  return out;
}

std::string PayloadTooLong::to_string() const {
  std::string s = "payload of ";
  s += std::to_string(length);
  s += " bytes is over 65535";
  return s;
}

// A frame is two magic bytes, version, a zero reserved byte, type, payload length with the low
// byte first, payload and CRC. A payload of 300 bytes (0x012C) has the length bytes 2C 01, and its
// frame is 7 + 300 + 4 = 311 bytes. The length has 16 bits, so a larger payload is refused before
// the cast could cut it.
std::expected<Bytes, PayloadTooLong> encode_frame(std::uint8_t type, ByteView payload) {
  if (payload.size() > kMaxPayload) return std::unexpected(PayloadTooLong{payload.size()});
  Bytes out;
  out.reserve(payload.size() + kFrameOverhead);
  const auto len = static_cast<std::uint16_t>(payload.size());
  out.insert(out.end(), {kMagic0, kMagic1, kVersion, 0, type, static_cast<std::uint8_t>(len),
                         static_cast<std::uint8_t>(len >> 8)});
  out.insert(out.end(), payload.begin(), payload.end());
  // Taken before the CRC's own bytes are appended, so it covers header and payload, the same range
  // next_frame checks.
  const std::uint32_t crc = crc32c(out);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
  return out;
}

// --- FrameReader ---------------------------------------------------------------

void FrameReader::push(ByteView bytes) { buffer.insert(buffer.end(), bytes.begin(), bytes.end()); }

// Looks for the first position that holds a complete frame with a good CRC and removes everything
// up to its end. Call it until it returns nullopt, since one push can bring several frames. A
// nullopt means that more bytes are needed; an incomplete candidate stays at the front of the
// buffer for the next call.
std::optional<Frame> FrameReader::next_frame() {
  const std::size_t size = buffer.size();
  if (size == 0) return std::nullopt;

  // Moves the first `count` bytes to `skipped` and drops `consumed` more.
  const auto consume = [this](std::size_t count, std::size_t consumed) {
    skipped.insert(skipped.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count + consumed));
  };

  for (std::size_t n = 0; n + 2 <= size; ++n) {
    if (buffer[n] != kMagic0 || buffer[n + 1] != kMagic1) continue;
    // The magic is there but the length field may not be, so the noise before it is dropped and
    // the rest waits for more bytes.
    if (size - n < kHeaderSize) {
      consume(n, 0);
      return std::nullopt;
    }
    // Version 0 is not taken as a frame start, and the search goes on one byte later.
    if (buffer[n + 2] == 0) continue;
    const std::size_t len = std::size_t{buffer[n + 5]} | (std::size_t{buffer[n + 6]} << 8);
    // The length is known but not all of the payload and CRC has come in. A payload of 3 needs 14
    // bytes in all, so with 10 present the candidate waits.
    if (size - n < len + kFrameOverhead) {
      consume(n, 0);
      return std::nullopt;
    }
    const ByteView covered(buffer.data() + n, kHeaderSize + len);
    const std::uint8_t* c = buffer.data() + n + kHeaderSize + len;
    const std::uint32_t stored = std::uint32_t{c[0]} | (std::uint32_t{c[1]} << 8) | (std::uint32_t{c[2]} << 16) |
                                 (std::uint32_t{c[3]} << 24);
    // A wrong CRC discards nothing yet. The search moves on by one byte rather than by the claimed
    // length, so a real frame that starts inside a false one is still found.
    if (crc32c(covered) != stored) continue;

    // The fields, payload and raw bytes are copied out before consume, which erases them from the
    // buffer.
    Frame f;
    f.version = buffer[n + 2];
    f.reserved = buffer[n + 3];
    f.type = buffer[n + 4];
    f.payload.assign(buffer.begin() + static_cast<std::ptrdiff_t>(n + kHeaderSize),
                     buffer.begin() + static_cast<std::ptrdiff_t>(n + kHeaderSize + len));
    f.raw.assign(buffer.begin() + static_cast<std::ptrdiff_t>(n),
                 buffer.begin() + static_cast<std::ptrdiff_t>(n + kFrameOverhead + len));
    consume(n, len + kFrameOverhead);
    return f;
  }

  // No start: everything goes but a last 'P', which may begin a magic.
  const std::size_t keep = buffer.back() == kMagic0 ? 1 : 0;
  consume(size - keep, 0);
  return std::nullopt;
}

// --- Messages ---------------------------------------------------------------------

std::string_view message_name(std::uint8_t t) {
  switch (t) {
    case type::kHello: return "Hello";
    case type::kHeartbeat: return "Heartbeat";
    case type::kStrictModeAck: return "StrictModeAck";
    case type::kBallData: return "BallData";
    case type::kClubData: return "ClubData";
    case type::kReadyState: return "ReadyState";
    case type::kError: return "Error";
    case type::kHelloAck: return "HelloAck";
    case type::kPing: return "Ping";
    case type::kSetClubInfo: return "SetClubInfo";
    case type::kSetDetect: return "SetDetect";
    case type::kSetBallType: return "SetBallType";
    case type::kSetShotContext: return "SetShotContext";
    case type::kSetStrictMode: return "SetStrictMode";
    // next_frame does not check the type byte, so any value can get here, and the logs still need
    // a name for it.
    default: return "Unknown";
  }
}

std::string DecodeError::to_string() const {
  std::string s;
  // An unknown type has no expected size, and decode sets both sizes to 0 for it, so they are left
  // out of the text.
  if (kind == Kind::UnknownType) {
    s += "unknown message type 0x";
    s += hex2(type);
    return s;
  }
  s += message_name(type);
  s += " (0x";
  s += hex2(type);
  s += ") payload too short: ";
  s += std::to_string(have);
  s += " bytes, need ";
  s += std::to_string(need);
  return s;
}

// Hands out the next n bytes as a view into the payload, without a copy, and moves pos_ past them.
// On failure pos_ stays where it was. As pos_ never passes the end, the subtraction cannot wrap.
std::expected<ByteView, DecodeError> Reader::take(std::size_t n) {
  if (data_.size() - pos_ < n) {
    // The needed size runs from the start of the payload to the end of the field that failed, not
    // to the end of the message. A 2-byte Heartbeat fails at its third byte with "2 bytes, need
    // 3", while an empty one reports a need of 1.
    return std::unexpected(DecodeError{DecodeError::Kind::TooShort, type_, data_.size(), pos_ + n});
  }
  const ByteView out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

std::expected<std::uint8_t, DecodeError> Reader::u8() {
  auto b = take(1);
  if (!b) return std::unexpected(b.error());
  return (*b)[0];
}

std::expected<std::uint16_t, DecodeError> Reader::u16() {
  auto b = take(2);
  if (!b) return std::unexpected(b.error());
  // The low byte comes first: bytes 2C 01 give 0x012C, or 300.
  return static_cast<std::uint16_t>((*b)[0] | ((*b)[1] << 8));
}

std::expected<std::uint32_t, DecodeError> Reader::u32() {
  auto b = take(4);
  if (!b) return std::unexpected(b.error());
  return std::uint32_t{(*b)[0]} | (std::uint32_t{(*b)[1]} << 8) | (std::uint32_t{(*b)[2]} << 16) |
         (std::uint32_t{(*b)[3]} << 24);
}

std::expected<float, DecodeError> Reader::f32() {
  auto v = u32();
  if (!v) return std::unexpected(v.error());
  // Any bit pattern is accepted, including NaN and infinity, so users of the value have to check
  // the range themselves.
  return std::bit_cast<float>(*v);
}

// The length byte counts bytes, not characters. A length of 0 gives empty text, and a length
// beyond the end of the payload is a TooShort error.
std::expected<std::string, DecodeError> Reader::string() {
  auto len = u8();
  if (!len) return std::unexpected(len.error());
  auto b = take(*len);
  if (!b) return std::unexpected(b.error());
  return skelder::utf8::from_utf8_lossy(*b);
}

// Picks the type code by the variant's current alternative. An alternative without an overload
// here fails to compile, so a new message cannot be left out unnoticed.
std::uint8_t Message::type() const {
  struct Code {
    std::uint8_t operator()(const Hello&) const { return type::kHello; }
    std::uint8_t operator()(const Heartbeat&) const { return type::kHeartbeat; }
    std::uint8_t operator()(const StrictModeAck&) const { return type::kStrictModeAck; }
    std::uint8_t operator()(const BallData&) const { return type::kBallData; }
    std::uint8_t operator()(const ClubData&) const { return type::kClubData; }
    std::uint8_t operator()(const ReadyState&) const { return type::kReadyState; }
    std::uint8_t operator()(const Error&) const { return type::kError; }
    std::uint8_t operator()(const HelloAck&) const { return type::kHelloAck; }
    std::uint8_t operator()(const Ping&) const { return type::kPing; }
    std::uint8_t operator()(const SetClubInfo&) const { return type::kSetClubInfo; }
    std::uint8_t operator()(const SetDetect&) const { return type::kSetDetect; }
    std::uint8_t operator()(const SetBallType&) const { return type::kSetBallType; }
    std::uint8_t operator()(const SetShotContext&) const { return type::kSetShotContext; }
    std::uint8_t operator()(const SetStrictMode&) const { return type::kSetStrictMode; }
  };
  return std::visit(Code{}, value);
}

// Writes the fields of the held alternative in wire order. Any change here needs the same change
// in the matching case of decode.
Bytes Message::payload() const {
  Writer w;
  struct Fill {
    Writer& w;
    void operator()(const Hello& m) const {
      w.u8(m.protocol_version);
      w.u16(m.features);
      w.string(m.client_name);
      w.string(m.client_version);
    }
    void operator()(const Heartbeat& m) const {
      w.u8(m.link);
      w.u8(m.ready_state);
      w.u8(m.battery);
    }
    void operator()(const StrictModeAck& m) const {
      w.u8(m.status);
      w.string(m.message);
    }
    // Values whose bit is not set in `fields` go out as 0 rather than being left out, so the
    // payload is 4 + 2 + 7 * 4 = 34 bytes whatever was measured.
    void operator()(const BallData& m) const {
      w.u32(m.shot_id);
      w.u16(m.fields);
      w.f32_if(m.fields, BallData::kBallSpeed, m.ball_speed);
      w.f32_if(m.fields, BallData::kLaunchAngle, m.launch_angle);
      w.f32_if(m.fields, BallData::kLaunchDirection, m.launch_direction);
      w.f32_if(m.fields, BallData::kTotalSpin, m.total_spin);
      w.f32_if(m.fields, BallData::kBackSpin, m.back_spin);
      w.f32_if(m.fields, BallData::kSideSpin, m.side_spin);
      w.f32_if(m.fields, BallData::kSpinAxis, m.spin_axis);
    }
    // Built like BallData but with eight values, so 4 + 2 + 8 * 4 = 38 bytes.
    void operator()(const ClubData& m) const {
      w.u32(m.shot_id);
      w.u16(m.fields);
      w.f32_if(m.fields, ClubData::kClubSpeed, m.club_speed);
      w.f32_if(m.fields, ClubData::kSmashFactor, m.smash_factor);
      w.f32_if(m.fields, ClubData::kDynamicLoft, m.dynamic_loft);
      w.f32_if(m.fields, ClubData::kFaceAngle, m.face_angle);
      w.f32_if(m.fields, ClubData::kClubPath, m.club_path);
      w.f32_if(m.fields, ClubData::kAttackAngle, m.attack_angle);
      w.f32_if(m.fields, ClubData::kImpactLateral, m.impact_lateral);
      w.f32_if(m.fields, ClubData::kImpactVertical, m.impact_vertical);
    }
    void operator()(const ReadyState& m) const { w.u8(m.state); }
    void operator()(const Error& m) const {
      w.u16(m.code);
      w.string(m.message);
    }
    void operator()(const HelloAck& m) const {
      // The two trailing fields are not used; written as zero.
      w.u8(m.protocol_version);
      w.u16(0);
      w.u8(0);
    }
    // Ping has no payload; its frame is just the header and the CRC.
    void operator()(const Ping&) const {}
    void operator()(const SetClubInfo& m) const {
      w.u8(m.handedness);
      w.u8(m.club);
    }
    void operator()(const SetDetect& m) const { w.u8(m.detect); }
    void operator()(const SetBallType& m) const { w.u8(m.ball_type); }
    void operator()(const SetShotContext& m) const { w.f32(m.target_metres); }
    void operator()(const SetStrictMode& m) const { w.u8(m.strict); }
  };
  std::visit(Fill{w}, value);
  return std::move(w).take();
}

Bytes Message::to_frame() const {
  auto frame = encode_frame(type(), payload());
  // An oversized payload would give an empty frame. The messages here stay well below the limit,
  // as text is cut to 255 bytes: the largest, Hello with two full strings, is 1 + 2 + 256 + 256 =
  // 515 bytes.
  if (!frame) return {};
  return std::move(*frame);
}

// Picks the struct by type and reads its fields in order; the first field that does not fit ends
// the call with TooShort. Bytes left over after the last field are ignored, so a longer payload
// still decodes.
std::expected<Message, DecodeError> Message::decode(std::uint8_t t, ByteView payload) {
  Reader r(t, payload);
// Reads one field into `target`, returning the error from decode on failure.
#define PP_READ(target, call)                           \
  do {                                                  \
    auto v_ = r.call();                                 \
    if (!v_) return std::unexpected(v_.error());        \
    target = std::move(*v_);                            \
  } while (false)

  switch (t) {
    case type::kHello: {
      Hello m;
      PP_READ(m.protocol_version, u8);
      PP_READ(m.features, u16);
      PP_READ(m.client_name, string);
      PP_READ(m.client_version, string);
      return done(std::move(m));
    }
    case type::kHeartbeat: {
      Heartbeat m;
      PP_READ(m.link, u8);
      PP_READ(m.ready_state, u8);
      PP_READ(m.battery, u8);
      return done(m);
    }
    case type::kStrictModeAck: {
      StrictModeAck m;
      PP_READ(m.status, u8);
      PP_READ(m.message, string);
      return done(std::move(m));
    }
    case type::kBallData: {
      BallData m;
      PP_READ(m.shot_id, u32);
      PP_READ(m.fields, u16);
      // The floats are read whatever `fields` says, as the payload has a fixed size. A 0 may mean
      // "not measured", so users have to look at the bit first.
      PP_READ(m.ball_speed, f32);
      PP_READ(m.launch_angle, f32);
      PP_READ(m.launch_direction, f32);
      PP_READ(m.total_spin, f32);
      PP_READ(m.back_spin, f32);
      PP_READ(m.side_spin, f32);
      PP_READ(m.spin_axis, f32);
      return done(m);
    }
    case type::kClubData: {
      ClubData m;
      PP_READ(m.shot_id, u32);
      PP_READ(m.fields, u16);
      PP_READ(m.club_speed, f32);
      PP_READ(m.smash_factor, f32);
      PP_READ(m.dynamic_loft, f32);
      PP_READ(m.face_angle, f32);
      PP_READ(m.club_path, f32);
      PP_READ(m.attack_angle, f32);
      PP_READ(m.impact_lateral, f32);
      PP_READ(m.impact_vertical, f32);
      return done(m);
    }
    case type::kReadyState: {
      ReadyState m;
      PP_READ(m.state, u8);
      return done(m);
    }
    case type::kError: {
      Error m;
      PP_READ(m.code, u16);
      PP_READ(m.message, string);
      return done(std::move(m));
    }
    case type::kHelloAck: {
      HelloAck m;
      // The two trailing values are read and thrown away, so that a HelloAck shorter than its 4
      // bytes is still refused.
      std::uint16_t unused16 = 0;
      std::uint8_t unused8 = 0;
      PP_READ(m.protocol_version, u8);
      PP_READ(unused16, u16);
      PP_READ(unused8, u8);
      (void)unused16;
      (void)unused8;
      return done(m);
    }
    // No field is read, so a Ping is accepted with any payload.
    case type::kPing:
      return done(Ping{});
    case type::kSetClubInfo: {
      SetClubInfo m;
      PP_READ(m.handedness, u8);
      PP_READ(m.club, u8);
      return done(m);
    }
    case type::kSetDetect: {
      SetDetect m;
      PP_READ(m.detect, u8);
      return done(m);
    }
    case type::kSetBallType: {
      SetBallType m;
      PP_READ(m.ball_type, u8);
      return done(m);
    }
    case type::kSetShotContext: {
      SetShotContext m;
      PP_READ(m.target_metres, f32);
      return done(m);
    }
    case type::kSetStrictMode: {
      SetStrictMode m;
      PP_READ(m.strict, u8);
      return done(m);
    }
    default:
      return std::unexpected(DecodeError{DecodeError::Kind::UnknownType, t, 0, 0});
  }
#undef PP_READ
}

}  // namespace brivane::pureplay::connect::codec
