#pragma once
// Text helpers of the radar decoders and error texts.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "morvel/bytes.hpp"
#include "skelder/utf8.hpp"

namespace morvel::text {

// Two upper-case hex digits per byte, no separators.
void append_hex(std::string& out, ByteView bytes);
// "0x" is not included: two or four upper-case digits, zero-padded.
std::string hex2(std::uint8_t v);
std::string hex4(std::uint16_t v);

// The bytes as UTF-8, each invalid sequence (maximal subpart) replaced by
// U+FFFD.
using skelder::utf8::from_utf8_lossy;
// The bytes up to the first zero byte (all of them when there is none).
ByteView until_nul(ByteView bytes);
// The bytes without leading and trailing bytes below 0x20.
ByteView trim_control(ByteView bytes);

// Unicode white space (the White_Space property) at the start of valid
// UTF-8 text: the number of bytes of that character, 0 when it is not white.
std::size_t white_len(std::string_view text);
std::string_view trim_end_white(std::string_view text);
// The pieces between runs of white space, none empty.
std::vector<std::string_view> split_white(std::string_view text);

}  // namespace morvel::text
