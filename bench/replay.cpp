// BM_ReplayPlayback: the replay player playing a stored 1280x720 clip at its
// frame rate: each timed frame moves the playback clock on by one frame
// period (1/30 s), so every frame shows a new picture that is decoded from
// the clip's JPEG bytes. One frame is the view's `prepare`, the player body's drawing (the
// decode of the new picture included), `act` and ImGui's Render, headless
// through the item driver. The hub's answers (the frame index and the
// byte windows) are handed back at once between frames. Textures are made
// by a stand-in that does the RGB to RGBA copy of the real one but keeps
// nothing, as the upload to the GPU is not part of what is measured here.
// `decoded` counts the pictures decoded per frame: it must stay near 1.
//
// BM_CardDecode: a shot card's looping clip (the cards view's camera card)
// decoding the same clip's frames ahead, one per timed iteration, at the
// card's pixel size (the size of the card on a 1024x768 window, and twice
// that on a screen of twice the density): the JPEG decode, the centred
// crop and its shrinking to the card, and the same stand-in texture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "brivane/dashboard/replay/player.hpp"
#include "brivane/gui/item_driver.hpp"
#include "brivane/ui/replay/card.hpp"
#include "brivane/ui/replay/context.hpp"
#include "brivane/ui/replay/view.hpp"
#include "brivane/ui/replies.hpp"
#include "brivane/ui/rows.hpp"
#include "harlen/jpeg.hpp"
#include "harlen/sidecar.hpp"

namespace {

using namespace brivane;

constexpr std::uint32_t kWidth = 1280, kHeight = 720;
constexpr std::size_t kFrames = 90;  // three seconds at 30 fps
constexpr std::uint64_t kStepNs = 1'000'000'000 / 30;

// Frames of a camera-like picture: a gradient with noise and a square that
// moves, so that each frame is a JPEG of a realistic size and no two agree.
std::vector<std::string> clip_frames() {
  std::vector<std::string> out;
  std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kHeight * 3);
  std::uint32_t seed = 12345;
  for (std::size_t f = 0; f < kFrames; ++f) {
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        seed = seed * 1103515245u + 12345u;
        const auto noise = static_cast<std::uint8_t>((seed >> 16) & 15);
        auto* px = &rgb[(std::size_t(y) * kWidth + x) * 3];
        px[0] = static_cast<std::uint8_t>(x * 160 / kWidth + noise);
        px[1] = static_cast<std::uint8_t>(y * 160 / kHeight + noise);
        px[2] = static_cast<std::uint8_t>(90 + noise);
        const std::uint32_t left = static_cast<std::uint32_t>(f * 12 % (kWidth - 120));
        if (x >= left && x < left + 120 && y >= 300 && y < 420) px[0] = px[1] = px[2] = 240;
      }
    }
    auto jpeg = harlen::jpeg::encode_rgb(rgb.data(), kWidth, kHeight, 85);
    out.emplace_back(jpeg->begin(), jpeg->end());
  }
  return out;
}

// The clip's file bytes and its index.
struct StoredClip {
  harlen::sidecar::Sidecar index;
  std::string bytes;
};

StoredClip stored_clip() {
  const std::vector<std::string> frames = clip_frames();
  StoredClip c;
  c.index.start_ns = 0;
  c.index.impact_ns = 1'500'000'000;
  c.index.width = kWidth;
  c.index.height = kHeight;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    c.index.frames.push_back({i * kStepNs, c.bytes.size(), static_cast<std::uint32_t>(frames[i].size())});
    c.bytes += frames[i];
  }
  return c;
}

// A texture maker keeping nothing (the real one hands the RGB pixels to
// the graphics card as they are); counts the pictures.
ui::replay::TextureMaker counting_textures(std::uint64_t& made) {
  return [&made](const std::string&, const ui::frames::RgbFrame& rgb) -> std::optional<ui::replay::Texture> {
    benchmark::DoNotOptimize(rgb.pixels.data());
    return ++made;
  };
}

void BM_ReplayPlayback(benchmark::State& state) {
  const StoredClip clip = stored_clip();
  const auto& index = clip.index;
  const auto& bytes = clip.bytes;

  ui::ShotRow row;
  row.shot_id = "s1";
  row.shot_number = 1;
  records::ShotVideo video;
  video.camera = "camera.0";
  video.position = config::CameraPosition::GolferFront;
  row.video.push_back(video);
  ui::ReplayView view = ui::ReplayView::make(1, row, {}, false, 2);

  // The hub answers every request at once.
  std::deque<ui::replay::Fetch> asked;
  std::uint64_t decoded = 0;
  ui::replay::Context ctx;
  ctx.send = [&](std::uint64_t, std::string_view, std::span<const ui::replay::Fetch> fetches) {
    asked.insert(asked.end(), fetches.begin(), fetches.end());
  };
  ctx.texture = counting_textures(decoded);
  auto answer = [&] {
    while (!asked.empty()) {
      const ui::replay::Fetch f = asked.front();
      asked.pop_front();
      if (std::holds_alternative<ui::replay::fetch::Sidecar>(f)) {
        view.reply(ui::net::ClipSidecar{"camera.0", view.generation, index});
      } else if (const auto* w = std::get_if<ui::replay::fetch::Frames>(&f)) {
        view.reply(ui::net::ClipFrames{"camera.0", view.generation, bytes.substr(w->from, w->to - w->from),
                                       ui::replay::Window{w->first, w->last}});
      }
    }
  };

  gui::ItemDriver d({1280, 800});
  d.set_bare(true);
  ui::replay::Timeline timeline;
  d.set_ui([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 800));
    ImGui::Begin("replay", nullptr, ImGuiWindowFlags_NoDecoration);
    const auto acted = dashboard::replay::pane_body(view, ctx, 1200, 1200, 12, false, {}, timeline);
    view.act(acted, timeline);
    ImGui::End();
  });
  auto frame = [&] {
    ctx.repaint_in.reset();
    timeline = view.prepare(ctx, true, false);
    d.frame();
    answer();
    ctx.now_s += static_cast<double>(kStepNs) / 1e9;
  };
  // Until the player has started and shows pictures.
  for (int i = 0; i < 120 && !(view.started() && decoded > 0); ++i) frame();
  if (!view.started() || decoded == 0) {
    state.SkipWithError("the replay did not start");
    return;
  }
  const std::uint64_t before = decoded;
  for (auto _ : state) {
    frame();
    benchmark::DoNotOptimize(d.draw_data());
  }
  state.counters["decoded"] = benchmark::Counter(static_cast<double>(decoded - before) /
                                                 static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ReplayPlayback)->Unit(benchmark::kMillisecond);

void BM_CardDecode(benchmark::State& state) {
  const StoredClip clip = stored_clip();
  const std::pair<std::uint32_t, std::uint32_t> size{static_cast<std::uint32_t>(state.range(0)),
                                                     static_cast<std::uint32_t>(state.range(1))};
  ui::CardClip card = ui::CardClip::make(1, "s1", "camera.0", 2);
  card.resize(size);
  // The hub answers every request at once.
  for (int round = 0; round < 8; ++round) {
    for (const auto& f : card.due()) {
      if (std::holds_alternative<ui::replay::fetch::Sidecar>(f)) {
        card.reply(ui::net::ClipSidecar{"camera.0", 1, clip.index});
      } else if (const auto* w = std::get_if<ui::replay::fetch::Frames>(&f)) {
        card.reply(ui::net::ClipFrames{"camera.0", 1, clip.bytes.substr(w->from, w->to - w->from),
                                       ui::replay::Window{w->first, w->last}});
      }
    }
  }
  std::uint64_t made = 0;
  const auto textures = counting_textures(made);
  if (!card.next_to_decode()) {
    state.SkipWithError("the card has nothing to decode");
    return;
  }
  bool flip = false;
  for (auto _ : state) {
    if (!card.next_to_decode()) {
      // Everything decoded: a size one pixel pair off starts it over.
      state.PauseTiming();
      flip = !flip;
      card.resize({size.first + (flip ? 2 : 0), size.second});
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(card.decode_next(textures));
  }
  state.counters["pictures"] = benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CardDecode)->Args({142, 116})->Args({284, 232})->Unit(benchmark::kMillisecond);

}  // namespace
