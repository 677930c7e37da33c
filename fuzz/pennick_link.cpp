// Any bytes through the ExPutt link: the ZMTP reader (greeting, then
// frames) over a stream that hands the bytes out in small pieces, each
// message it reads as a device event and a putt result, and the bytes as a
// discovery beacon. No crash, and the reader never holds more than it has
// been given.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <system_error>

#include "pennick/beacon.hpp"
#include "pennick/event.hpp"
#include "pennick/zmtp.hpp"

namespace {

class Pieces final : public pennick::zmtp::Stream {
 public:
  explicit Pieces(std::span<const std::uint8_t> data) : data_(data) {}
  std::expected<std::size_t, std::error_code> read(std::span<std::uint8_t> buf) override {
    if (at_ == data_.size()) return 0;
    // The piece's length comes from the data itself.
    const std::size_t want = 1 + data_[at_] % 61;
    const std::size_t n = std::min({want, buf.size(), data_.size() - at_});
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(at_), n, buf.begin());
    at_ += n;
    return n;
  }
  std::expected<std::size_t, std::error_code> write(std::span<const std::uint8_t> data) override {
    return data.size();
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)pennick::beacon::Beacon::parse(bytes, std::nullopt);
  (void)pennick::event::Event::parse_filtered(bytes);
  (void)pennick::event::PuttResult::parse(std::string_view(reinterpret_cast<const char*>(data), size));

  Pieces stream(bytes);
  pennick::zmtp::FrameReader reader(stream);
  if (!reader.read_greeting()) return 0;
  for (int i = 0; i < 64; ++i) {
    auto message = reader.read_message();
    if (!message) break;
    (void)pennick::event::Event::parse_filtered(*message);
    if (reader.buffered().size() > size) std::abort();
  }
  return 0;
}
