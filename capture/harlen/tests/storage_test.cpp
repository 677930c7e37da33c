/*
 * Checks how clips are stored and played back: the JSON sidecar, the AVI and sidecar pair, JSON
 * file writes and playback through AviFile. The sidecar tests work in memory, starting from one
 * valid sample that they then change. The others write real files into a temporary folder, from
 * small clips whose frame data is filler bytes. Several write a good clip first and then damage
 * one of its files, so that a single check decides the outcome.
 */
#include <gtest/gtest.h>

#include <thread>

#include "brivane/testing/files.hpp"
#include "harlen/avi.hpp"
#include "harlen/storage.hpp"

using namespace harlen;
using namespace harlen::sidecar;
using brivane::testing::TempDir;
using brivane::testing::names_in;

using brivane::testing::write_text;

namespace {

// Builds a valid sidecar for n of at least 1. Frames lie end to end: frame 0 covers bytes 232 to
// 332 and frame 1 starts at 332. The trigger index may equal the frame count, while the impact
// index must stay below it.
Sidecar sample(std::size_t n = 10) {
  Sidecar s;
  s.width = 64;
  s.height = 48;
  s.fps = {30.0, 29.97};
  s.start_ns = 5;
  for (std::size_t i = 0; i < n; ++i) s.frames.push_back({i * 1000, 232 + i * 100, 100});
  s.trigger_index = n;
  s.impact_index = n - 1;
  return s;
}

std::string invalid(const std::string& m) { return "invalid clip sidecar: " + m; }

// The data is filler of the asked length, not a picture: tests can compare the stored bytes but
// must not decode them.
Frame fr(std::uint64_t host, std::size_t bytes = 50) {
  Frame f;
  f.host_ns = host;
  f.width = 64;
  f.height = 48;
  f.data = frame::make_bytes(std::vector<std::uint8_t>(bytes, 0xAB));
  return f;
}

}  // namespace

TEST(Sidecar, RoundTripAndLayout) {
  auto s = sample(2);
  auto text = s.to_json();
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->starts_with("{\n  \"version\": 1,\n  \"fourcc\": \"MJPG\",\n"));
  EXPECT_NE(text->find("\"fps\": {\n    \"nominal\": 30.0,\n    \"measured\": 29.97\n  },"), std::string::npos);
  EXPECT_EQ(text->back(), '}');
  auto back = Sidecar::from_json(*text);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, s);
  s.fps.nominal.reset();
  EXPECT_NE(s.to_json()->find("\"nominal\": null"), std::string::npos);
}

TEST(Sidecar, ValidationMessages) {
  // Each change is applied to a fresh sample. Clearing the frames also puts both indexes out of
  // range, so that case shows that the frame check answers first.
  struct Case {
    std::function<void(Sidecar&)> change;
    std::string message;
  } cases[] = {
      {[](Sidecar& s) { s.version = 2; }, "version 2 (this library reads 1..=1)"},
      {[](Sidecar& s) { s.frames.clear(); }, "no frames"},
      {[](Sidecar& s) { s.trigger_index = 11; }, "trigger/impact index out of range (10 frames)"},
      {[](Sidecar& s) { s.impact_index = 10; }, "trigger/impact index out of range (10 frames)"},
      {[](Sidecar& s) { s.frames[1].offset = 300; }, "frame 1 starts at 300 inside the previous frame (which ends at 332)"},
      {[](Sidecar& s) {
         // With one frame left, both indexes must shrink too. The frame's end, 2^64 - 11 + 20,
         // would wrap round to 9 in 64 bits, so validation has to catch the overflow rather than
         // compare the wrapped sum.
         s.frames.resize(1);
         s.trigger_index = 1;
         s.impact_index = 0;
         s.frames[0].offset = UINT64_MAX - 10;
         s.frames[0].len = 20;
       },
       "frame 0 ends past 2^64"},
  };
  EXPECT_TRUE(sample().validate());
  for (const auto& c : cases) {
    auto s = sample();
    c.change(s);
    auto v = s.validate();
    ASSERT_FALSE(v) << c.message;
    EXPECT_EQ(v.error().message(), invalid(c.message));
  }
}

TEST(Sidecar, ReadingIsStrictAboutKeysButIgnoresUnknownOnes) {
  auto text = *sample().to_json();
  auto no_nominal = text;
  no_nominal.replace(no_nominal.find("\"nominal\": 30.0,"), 16, "");
  EXPECT_FALSE(Sidecar::from_json(no_nominal)->fps.nominal);
  auto extra = text;
  extra.insert(1, "\"extra\": [1, {\"a\": 2}],");
  EXPECT_TRUE(Sidecar::from_json(extra));
  auto missing = text;
  // The cut takes the comma before the entry, which keeps the JSON well formed, so the error is
  // about the field and not the syntax.
  missing.replace(missing.find(",\n  \"truncated\": false"), 22, "");
  auto m = Sidecar::from_json(missing);
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().message().starts_with(invalid("missing field `truncated`")))
      << m.error().message();
  auto dup = text;
  // The inserted width equals the one already there; a repeated key is refused even so.
  dup.insert(1, "\"width\": 64,");
  EXPECT_TRUE(Sidecar::from_json(dup).error().message().starts_with(invalid("duplicate field `width`")));
  EXPECT_NE(Sidecar::from_json("[]").error().message().find("struct Sidecar"), std::string::npos);
  auto neg = text;
  neg.replace(neg.find("\"width\": 64"), 11, "\"width\": -1");
  EXPECT_FALSE(Sidecar::from_json(neg));
}

TEST(Storage, WriteClipLeavesTheTwoFilesAndReadsBack) {
  TempDir dir("harlen");
  recorder::Clip<int> clip;
  // The 121 frames span one second, so 120 intervals give 120 fps. Sizes alternate between 51 and
  // 52 bytes; AVI pads odd chunks to an even length, so frame 1 reads back right only if the
  // padding after frame 0 is counted.
  for (int i = 0; i <= 120; ++i) clip.frames.push_back(fr(1'000'000'000 + std::uint64_t(i) * 1'000'000'000 / 120, 51 + i % 2));
  clip.impact_ns = 500'000'000;  // before the first frame
  clip.trigger_ns = 1'500'000'000;
  clip.trigger_index = 60;
  clip.complete = true;
  clip.dropped = 2;
  auto files = storage::write_clip(dir / "swing", "camera.0", clip);
  ASSERT_TRUE(files) << files.error().message();
  EXPECT_EQ(names_in(dir / "swing"), (std::set<std::string>{"camera.0.avi", "camera.0.json"}));
  const auto& sc = files->sidecar;
  // Times are stored relative to the first frame at 1 s. The impact at 0.5 s becomes -0.5 s, so
  // this value must stay signed.
  EXPECT_EQ(sc.frames[0].t_ns, 0u);
  EXPECT_EQ(sc.frames[0].offset, 232u);
  EXPECT_DOUBLE_EQ(sc.fps.measured, 120.0);
  EXPECT_FALSE(sc.fps.nominal);
  EXPECT_EQ(sc.impact_ns, -500'000'000);
  EXPECT_EQ(sc.trigger_ns, 500'000'000);
  EXPECT_EQ(sc.duration_ns(), 1'000'000'000u);
  auto r = avi::AviReader::open(files->avi);
  EXPECT_EQ(r->header().rate, 120000u);
  EXPECT_EQ(r->header().scale, 1000u);

  auto opened = storage::open_clip(dir / "swing", "camera.0");
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(opened->second, sc);
  EXPECT_EQ(*opened->first.read_frame(1), std::vector<std::uint8_t>(52, 0xAB));

  // One frame has no interval to measure: the sidecar says 0, while the AVI header falls back to a
  // rate of 30000.
  recorder::Clip<int> one;
  one.frames.push_back(fr(7));
  auto f1 = storage::write_clip(dir.path(), "front cam", one);
  ASSERT_TRUE(f1);
  EXPECT_EQ(f1->sidecar.fps.measured, 0.0);
  EXPECT_EQ(avi::AviReader::open(f1->avi)->header().rate, 30000u);
}

TEST(Storage, ClipNamesMustBePlainFileNames) {
  TempDir dir("harlen");
  recorder::Clip<int> one;
  one.frames.push_back(fr(7));
  for (std::string ok : {"camera.0", "cam_1", "front cam"}) EXPECT_TRUE(storage::write_clip(dir.path(), ok, one)) << ok;
  for (std::string bad : {"", ".hidden", "a/b", "a\\b", "a:b", "a?b", "a\tb", "..", "a\"b"}) {
    auto r = storage::write_clip(dir.path(), bad, one);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(), "invalid argument: clip name `" + bad + "` must be a plain file name");
  }
  recorder::Clip<int> empty;
  EXPECT_EQ(storage::write_clip(dir.path(), "x", empty).error().message(), "invalid argument: the clip has no frames");
}

TEST(Storage, OpenClipFailures) {
  TempDir dir("harlen");
  recorder::Clip<int> one;
  one.frames.push_back(fr(7));
  ASSERT_TRUE(storage::write_clip(dir.path(), "c", one));
  // The sidecar c.json stays behind, so the error has to name the AVI, and the second write_clip
  // below must succeed over the old sidecar.
  std::filesystem::remove(dir / "c.avi");
  auto r = storage::open_clip(dir.path(), "c");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("opening " + (dir / "c.avi").string() + ": "));
  // An AVI of another size than its sidecar says.
  ASSERT_TRUE(storage::write_clip(dir.path(), "c", one));
  auto sc = storage::read_sidecar(dir / "c.json");
  // The sidecar stays valid in itself; the mismatch shows only against the AVI, which still says
  // 64x48.
  sc->width = 640;
  write_text(dir / "c.json", *sc->to_json());
  EXPECT_EQ(storage::open_clip(dir.path(), "c").error().message(),
            "invalid clip sidecar: sidecar says 640x48, " + (dir / "c.avi").string() + " is 64x48");
  // Restoring the width lets the size check pass, so the offset check is reached. The stored frame
  // has 50 bytes; 5000 run past the end of the file.
  sc->width = 64;
  sc->frames[0].len = 5000;
  write_text(dir / "c.json", *sc->to_json());
  EXPECT_EQ(storage::open_clip(dir.path(), "c").error().message(),
            "invalid clip sidecar: frame offsets run past the end of " + (dir / "c.avi").string());
}

TEST(Storage, WriteJsonFileIsAtomicAndUsesDistinctTemporaries) {
  TempDir dir("harlen");
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; ++i)
    ts.emplace_back([&, i] {
      // ASSERT_TRUE returns from the lambda only, so a failed write ends this thread's loop and
      // not the test.
      for (int k = 0; k < 20; ++k) ASSERT_TRUE(storage::write_json_file(dir / (std::to_string(i) + ".pose.json"), "{}"));
    });
  for (auto& t : ts) t.join();
  // After 80 writes just the four targets remain; a leftover temporary file would show up in this
  // set.
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"0.pose.json", "1.pose.json", "2.pose.json", "3.pose.json"}));
  EXPECT_EQ(brivane::testing::read_text(dir / "0.pose.json"), "{}");
  // The missing folder is not created, and the error names the temporary file rather than the
  // target.
  auto r = storage::write_json_file(dir / "missing" / "x.json", "{}");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("writing " + (dir / "missing").string() + "/x.json.part-"));
}

TEST(AviFile, PlaysAStoredClipByItsSidecarOrItsIndex) {
  TempDir dir("harlen");
  recorder::Clip<int> clip;
  // The frames lie 4 us apart, far from the nominal 30 fps set next, so spacing by the nominal
  // rate would show as about 33 ms.
  for (std::uint64_t t : {1000u, 5000u, 9000u}) clip.frames.push_back(fr(t));
  clip.fps = 30;
  auto files = storage::write_clip(dir.path(), "cam", clip);
  ASSERT_TRUE(files);
  auto src = avi::AviFile::open(files->avi, false);
  ASSERT_TRUE(src) << src.error().message();
  std::vector<std::uint64_t> times;
  std::uint64_t start = 0;
  for (int i = 0; i < 3; ++i) {
    auto f = src->next_frame(std::chrono::nanoseconds(0));
    ASSERT_TRUE(f && *f);
    if (i == 0) start = (*f)->host_ns;
    times.push_back((*f)->host_ns - start);
    EXPECT_EQ((*f)->seq, std::uint64_t(i));
  }
  EXPECT_EQ(times, (std::vector<std::uint64_t>{0, 4000, 8000}));
  EXPECT_EQ(src->next_frame(std::chrono::nanoseconds(0)).error().message(), "the source has no more frames");
  EXPECT_EQ(src->info().name, "cam.avi");

  // A corrupt sidecar is ignored: frames are spaced by the header's rate.
  write_text(files->json, "{ not json");
  auto plain = avi::AviFile::open(files->avi, false);
  ASSERT_TRUE(plain);
  // The spacing is scale / rate seconds: 1000 / 250000000 s = 4000 ns, the same gap that the
  // sidecar gave.
  auto a = plain->next_frame(std::chrono::nanoseconds(0));
  auto b = plain->next_frame(std::chrono::nanoseconds(0));
  // 3 frames over 8 us measure 250000 fps: rate 250000000 / 1000.
  EXPECT_EQ((*b)->host_ns - (*a)->host_ns, 1000ull * 1'000'000'000 / 250'000'000);

  // A clip that is not MJPEG is refused.
  avi::AviParams p;
  p.fourcc = {'H', '2', '6', '4'};
  p.width = 64;
  p.height = 48;
  p.rate = 30;
  p.scale = 1;
  auto w = avi::AviWriter::create(dir / "h.avi", p);
  w->write_frame(std::vector<std::uint8_t>{1});
  ASSERT_TRUE(std::move(*w).finish());
  EXPECT_EQ(avi::AviFile::open(dir / "h.avi", false).error().message(),
            "invalid AVI file: " + (dir / "h.avi").string() + " holds H264 video; only MJPEG is supported");
}
