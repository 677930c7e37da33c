#pragma once
// A small looping clip on a shot card: from shortly before impact to the
// end of one camera's clip, on its own clock and without controls. Frames
// are decoded ahead into textures of the card's exact pixel size; how many
// a card keeps is bounded by memory, so a long clip shows every n-th frame
// (n being the card's stride) rather than random frames.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brivane/ui/replay/context.hpp"

namespace brivane::ui {

// Decoded texture bytes one card may keep.
inline constexpr std::uint64_t kCardTextureBudget = 48u << 20;
// Textures a card keeps before its size is known.
inline constexpr std::size_t kCardTexturesUnsized = 32;
// The shortest delay between two timed repaints.
inline constexpr double kCardFrameS = 1.0 / 60.0;

struct CardClip {
  std::optional<double> last_time;
  replay::Clip clip;
  std::optional<std::pair<std::size_t, replay::Texture>> shown;
  std::string shot_id;
  std::string camera;
  std::vector<std::size_t> undecodable;
  std::optional<replay::Playback> playback;
  replay::Lru<std::size_t, replay::Texture> textures{kCardTexturesUnsized};
  std::uint64_t generation = 0;
  double lead_s = 2;
  std::pair<std::uint32_t, std::uint32_t> size{2, 2};
  // Frames this card had a frame due and waited for its turn (saturating).
  std::uint32_t waited = 0;
  bool started = false;

  static CardClip make(std::uint64_t generation, std::string shot_id, std::string camera, double lead_s);

  bool shows(std::string_view shot) const { return shot_id == shot; }
  // False for a reply of another generation.
  bool reply(const net::ReplayReply& r);
  void resize(std::pair<std::uint32_t, std::uint32_t> pixels);
  void tick(double now_s);
  // The requests to make now (the index once, then the windows of the kept
  // frames at the position and 300 ms ahead); marks them as asked.
  std::vector<replay::Fetch> due();
  std::optional<replay::Texture> frame_texture();
  // Seconds until the next kept frame is due on screen.
  std::optional<double> next_due() const;
  std::optional<std::size_t> next_to_decode() const;
  // Decodes the next frame due into a texture; true when one was made.
  bool decode_next(const replay::TextureMaker& make);
  std::optional<std::size_t> kept_at(std::size_t i) const;

  // One frame of the card at `pixels`: resize, tick, the requests (only
  // while `fetch`), the texture to paint and, while `fetch`, the timed
  // repaint.
  std::optional<replay::Texture> frame(replay::Context& ctx, std::pair<std::uint32_t, std::uint32_t> pixels,
                                       bool fetch);

  // Derived from the track, the start point and the size.
  std::size_t start_frame() const;
  std::size_t stride() const;
  std::uint64_t loop_end() const;
  std::size_t kept_count() const;

 private:
  bool ready() const { return playback && clip.has_frames(); }
  void reset_textures();
};

}  // namespace brivane::ui
