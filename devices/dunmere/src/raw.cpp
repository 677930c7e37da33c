/*
 * Keeps a copy of the traffic that passes through a transport. Tap forwards each read and write to
 * the inner transport and hands the bytes to one Splitter per direction, which joins chunks and
 * cuts them into frames at zero bytes. Finished frames and registration packets collect in one
 * shared queue, in the order they were seen, until drain takes them.
 */
#include "dunmere/raw.hpp"

#include <cstdio>

#include "dunmere/cobs.hpp"
#include "dunmere/gfdi.hpp"
#include "skelder/rand.hpp"

namespace dunmere::driver::raw {

// Skips the first byte of the chunk and buffers the rest, so a frame may span several calls. A
// chunk {5, 3, 1} followed by {5, 2, 0} gives the encoded frame 3 1 2.
void Splitter::feed(std::uint8_t direction, std::string_view direction_text, std::span<const std::uint8_t> chunk,
                    bool capture, std::deque<Captured>& records) {
  if (chunk.size() <= 1) return;
  for (auto b : chunk.subspan(1)) {
    if (b != 0) {
      if (buffer_.size() < kFrameLimit)
        buffer_.push_back(b);
      else
        overflow_ = true;
      continue;
    }
    // Adjacent zero bytes enclose nothing and leave no record.
    if (buffer_.empty() && !overflow_) continue;
    // Frames are cut even with capture off, so switching it on mid-frame still yields that frame
    // whole.
    if (capture) {
      Captured rec;
      rec.time = skelder::utc_ms();
      rec.direction = direction;
      std::optional<gfdi::GfdiFrame> frame;
      Bytes decoded;
      if (!overflow_) {
        if (auto d = cobs::decode(buffer_)) {
          decoded = std::move(*d);
          if (auto f = gfdi::parse_frame(decoded)) frame = std::move(*f);
        }
      }
      if (frame) {
        char id[8];
        std::snprintf(id, sizeof id, "%04x", frame->message_id);
        rec.label = std::string(direction_text) + " " + id;
        rec.data = std::move(decoded);
        rec.identifying = frame->carries_identity();
      } else {
        rec.label = std::string(direction_text) + " unparsed";
        rec.data = buffer_;
        // The content could not be read, so the record counts as identifying.
        rec.identifying = true;
      }
      records.push_back(std::move(rec));
    }
    buffer_.clear();
    overflow_ = false;
  }
}

void Tap::record_register(std::uint8_t direction, std::span<const std::uint8_t> bytes) {
  if (!capture_) return;
  records_.push_back(Captured{skelder::utc_ms(), "register", Bytes(bytes.begin(), bytes.end()), direction, false});
}

std::expected<std::size_t, error::IoError> Tap::read(std::span<std::uint8_t> buf) {
  auto n = inner_->read(buf);
  if (!n || *n == 0) return n;
  auto got = buf.first(std::min(*n, buf.size()));
  // The length test comes first because bytes 1 and 12 are read. Values 1 to 4 in byte 12 keep the
  // expectation set, so the answer to another attempt is still recognised.
  if (expect_register_ && got.size() >= 15 && got[1] == 1 && got[12] <= 4) {
    if (got[12] == 0) expect_register_ = false;
    record_register(0, got);
  } else {
    notify_.feed(0, "notify", got, capture_, records_);
  }
  return n;
}

std::expected<void, error::IoError> Tap::write(std::span<const std::uint8_t> bytes) {
  auto r = inner_->write(bytes);
  // Bytes are recorded after the inner write succeeded, so a failed write leaves no trace.
  if (r) write_.feed(1, "write", bytes, capture_, records_);
  return r;
}

std::expected<void, error::IoError> Tap::write_register(std::span<const std::uint8_t> bytes) {
  auto r = inner_->write_register(bytes);
  if (r) record_register(1, bytes);
  return r;
}

std::vector<Captured> Tap::drain() {
  std::vector<Captured> out(std::make_move_iterator(records_.begin()), std::make_move_iterator(records_.end()));
  records_.clear();
  return out;
}

}  // namespace dunmere::driver::raw
