/*
 * Checks the exact bytes of written AVI clips, the reader's handling of sound, altered and damaged
 * files, and the JPEG helpers that add Huffman tables and encode pictures. Several tests write a
 * small clip into a temporary directory, load it with file_bytes, patch it and store it with
 * write_bytes for AviReader to open. The same offsets recur: the headers end at byte 212, the movi
 * tag stands at 220 and the first frame's data starts at 232. A writer must be finished before its
 * file is read back. The last test gives a written clip to OpenCV, a reader that shares no code
 * with the writer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <opencv2/videoio.hpp>

#include "brivane/testing/files.hpp"
#include "harlen/avi.hpp"
#include "harlen/jpeg.hpp"
#include "harlen/storage.hpp"
#include "harlen/test_pattern.hpp"

using namespace harlen;
using namespace harlen::avi;
using brivane::testing::TempDir;

namespace {

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // The braces pick the vector's iterator-range constructor, since a stream iterator does not
  // convert to a byte; the empty braces become the end-of-stream iterator. A file that can't be
  // opened gives an empty vector.
  return {std::istreambuf_iterator<char>(in), {}};
}
// Reads four bytes in the host's order, so the expected values hold on a little-endian machine, as
// AVI fields are little-endian. The caller must keep at + 4 within the buffer; nothing checks it
// here.
std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v;
  // Copying avoids a misaligned read: some offsets used below, such as those after a 1001-byte
  // frame, need not be multiples of four.
  std::memcpy(&v, &b[at], 4);
  return v;
}
void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
  // An existing file is truncated, so a shorter variant leaves no tail of the earlier one. The
  // stream closes on return, and a reader opened afterwards sees every byte.
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// The frame rate is the fraction rate / scale: 120000 over 1000 is 120 frames per second.
AviParams params(std::uint32_t w, std::uint32_t h, std::uint32_t rate, std::uint32_t scale) {
  AviParams p;
  p.width = w;
  p.height = h;
  p.rate = rate;
  p.scale = scale;
  return p;
}

}  // namespace

TEST(AviWriter, LayoutOfAThreeFrameClip) {
  TempDir dir("harlen");
  auto path = dir / "c.avi";
  auto w = AviWriter::create(path, params(1280, 720, 120000, 1000));
  ASSERT_TRUE(w);
  // write_frame returns where the frame's data begins, past its 8-byte chunk header. The first
  // chunk starts at 224, so its data is at 232; 1000 bytes end at 1232, and the next header puts
  // the second frame at 1240. That one is 1001 bytes plus one of padding, so the third begins at
  // 1240 + 1002 + 8 = 2250.
  EXPECT_EQ(*w->write_frame(std::vector<std::uint8_t>(1000, 1)), 232u);
  EXPECT_EQ(*w->write_frame(std::vector<std::uint8_t>(1001, 2)), 1240u);
  EXPECT_EQ(*w->write_frame(std::vector<std::uint8_t>(2000, 3)), 2250u);
  ASSERT_TRUE(std::move(*w).finish());
  auto b = file_bytes(path);
  // The third frame ends at 2250 + 2000 = 4250; the index adds an 8-byte header and three 16-byte
  // entries, 56 bytes, which gives 4306. The RIFF size leaves out its own 8-byte header, hence
  // 4298.
  ASSERT_EQ(b.size(), 4306u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(u32(b, 4), 4298u);
  // Microseconds per frame, cut to a whole number: 1000000 / 120 = 8333.3. The next field is a
  // byte rate, the largest frame times the rate: 2000 * 120 = 240000.
  EXPECT_EQ(u32(b, 32), 8333u);
  EXPECT_EQ(u32(b, 36), 240000u);
  EXPECT_EQ(u32(b, 48), 3u);
  // The buffer size covers the largest chunk with its header, 2000 + 8. The frame count stands
  // twice, at 48 in the main header and at 140 in the stream header, and both must agree.
  EXPECT_EQ(u32(b, 60), 2008u);
  EXPECT_EQ(u32(b, 140), 3u);
  // The movi list's size counts its 4-byte tag and the padded chunks: 4 + 1008 + 1010 + 2008 =
  // 4030.
  EXPECT_EQ(u32(b, 216), 4030u);
  EXPECT_EQ(b[232 + 1000 + 8 + 1001], 0);  // padding of the odd frame
  // The list's payload begins at its tag, 4 bytes before 224, so the index follows at 220 + 4030 =
  // 4250.
  std::size_t idx = 224 + 4030 - 4;
  EXPECT_EQ(std::string(b.begin() + long(idx), b.begin() + long(idx) + 4), "idx1");
  // An index entry is id, flags, offset and size, four bytes apiece, so the offset lies 8 bytes
  // in. Offsets count from the movi tag at 220 to a chunk's header: 4, then 4 + 1008 = 1012, then
  // 1012 + 1010 = 2022.
  EXPECT_EQ(u32(b, idx + 8 + 8), 4u);
  EXPECT_EQ(u32(b, idx + 8 + 16 + 8), 1012u);
  EXPECT_EQ(u32(b, idx + 8 + 32 + 8), 2022u);

  auto r = AviReader::open(path);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->frame_count(), 3u);
  // The reader keeps pairs of data offset and length. The length is the true 1001, without the
  // padding byte, and the offset equals what write_frame returned.
  EXPECT_EQ(r->frames()[1], (std::pair<std::uint64_t, std::uint32_t>{1240, 1001}));
  EXPECT_EQ(*r->read_frame(2), std::vector<std::uint8_t>(2000, 3));
  EXPECT_EQ(r->read_frame(3).error().message(), "invalid argument: frame 3 of 3");
  EXPECT_EQ(r->format(), (Format{"MJPG", 1280, 720, 120000, 1000}));
  EXPECT_DOUBLE_EQ(r->fps(), 120.0);
}

TEST(AviWriter, RefusesBadParametersAndOversizedClips) {
  TempDir dir("harlen");
  EXPECT_EQ(AviWriter::create(dir / "a.avi", params(0, 1, 1, 1)).error().message(),
            "invalid argument: AVI frame size must be non-zero");
  EXPECT_EQ(AviWriter::create(dir / "a.avi", params(1, 1, 1, 0)).error().message(),
            "invalid argument: AVI frame rate must be non-zero");
  auto w = AviWriter::create(dir / "w.avi", params(40000, 10, 30, 1));
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->write_frame(std::vector<std::uint8_t>{}));  // an empty chunk
  // Sizes are checked before any byte is read.
  static const std::uint8_t one = 0;
  // The length is one byte over the limit of 2147483647. The file holds 232 bytes after the empty
  // chunk; this frame would add an 8-byte header, and finishing an 8-byte index header and two
  // 16-byte entries, which makes 16 + 32 on top of the data.
  auto r = w->write_frame(&one, 2'147'483'647 - 232 - 16 - 32 + 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid argument: clip too large for an AVI 1.0 file (2 GiB)");
  // A length of 2^32 does not fit a chunk's 32-bit size field. It also breaks the clip limit, so
  // the distinct message shows that the frame's own size is tested first.
  EXPECT_EQ(w->write_frame(&one, std::size_t(1) << 32).error().message(), "invalid argument: frame larger than 4 GiB");
  // A refused frame leaves the writer usable: the clip still finishes, and the reader below finds
  // just the empty frame.
  ASSERT_TRUE(std::move(*w).finish());
  auto b = file_bytes(dir / "w.avi");
  // The stream header's frame rectangle has signed 16-bit fields, so a width of 40000 is held at
  // 32767 there. The 32-bit width in the bitmap header keeps the full value.
  EXPECT_EQ(b[160] | b[161] << 8, 32767);
  EXPECT_EQ(u32(b, 176), 40000u);
  EXPECT_EQ(AviReader::open(dir / "w.avi")->frame_count(), 1u);
}

TEST(AviReader, RefusesWhatIsNoAvi) {
  TempDir dir("harlen");
  // Twelve bytes are a whole RIFF header, so these files are refused for their tags and not for
  // being short: first a wrong container tag, then a wrong form type, and last a proper AVI form
  // with nothing in it.
  write_bytes(dir / "x.avi", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'A', 'V', 'I', ' '});
  EXPECT_EQ(AviReader::open(dir / "x.avi").error().message(),
            "invalid AVI file: " + (dir / "x.avi").string() + " is not an AVI file");
  write_bytes(dir / "w.avi", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'});
  EXPECT_EQ(AviReader::open(dir / "w.avi").error().kind(), Error::Kind::InvalidAvi);
  write_bytes(dir / "n.avi", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
  EXPECT_EQ(AviReader::open(dir / "n.avi").error().message(),
            "invalid AVI file: " + (dir / "n.avi").string() + " has no video stream header");
  auto missing = AviReader::open(dir / "none.avi");
  EXPECT_EQ(missing.error().kind(), Error::Kind::Io);
  // The text after the path comes from the operating system and may differ between machines, so
  // just the start is compared.
  EXPECT_TRUE(missing.error().message().starts_with("opening " + (dir / "none.avi").string() + ": "));
}

TEST(AviReader, AbsoluteOrBrokenIndexesAndGroupingLists) {
  TempDir dir("harlen");
  auto path = dir / "c.avi";
  {
    auto w = AviWriter::create(path, params(64, 48, 30, 1));
    w->write_frame(std::vector<std::uint8_t>(10, 1));
    w->write_frame(std::vector<std::uint8_t>(11, 2));
    ASSERT_TRUE(std::move(*w).finish());
  }
  auto good = file_bytes(path);
  // Here idx is the first index entry, not the idx1 tag: the file ends with two 16-byte entries.
  // Their offset fields are at idx + 8 and idx + 24.
  std::size_t idx = good.size() - 32;
  // Absolute offsets in the index.
  auto abs = good;
  // Adding the position of the movi tag turns relative offsets into absolute ones: 4 becomes 224,
  // and 22 (4 + 8 + 10) becomes 242. The reader has to tell the two conventions apart by itself.
  std::uint32_t o0 = u32(good, idx + 8) + 220, o1 = u32(good, idx + 24) + 220;
  std::memcpy(&abs[idx + 8], &o0, 4);
  std::memcpy(&abs[idx + 24], &o1, 4);
  write_bytes(dir / "abs.avi", abs);
  auto ra = AviReader::open(dir / "abs.avi");
  ASSERT_EQ(ra->frame_count(), 2u);
  EXPECT_EQ(*ra->read_frame(1), std::vector<std::uint8_t>(11, 2));
  // An index past the end of the file: the movi list is scanned instead.
  auto broken = good;
  std::uint32_t far = 0x7fff0000;
  std::memcpy(&broken[idx + 24], &far, 4);
  write_bytes(dir / "broken.avi", broken);
  auto rb = AviReader::open(dir / "broken.avi");
  // The first entry is still good, yet both frames are expected, so one bad entry must not cost
  // the clip a frame.
  ASSERT_EQ(rb->frame_count(), 2u);
  EXPECT_EQ(*rb->read_frame(0), std::vector<std::uint8_t>(10, 1));
  // No index, frames inside a rec list and an audio chunk between them.
  auto chunk = [](std::vector<std::uint8_t>& out, const char* id, std::vector<std::uint8_t> data) {
    out.insert(out.end(), id, id + 4);
    // The size field holds the data length without the padding byte. A reader must round it up to
    // even to find the next chunk.
    std::uint32_t n = std::uint32_t(data.size());
    out.insert(out.end(), reinterpret_cast<std::uint8_t*>(&n), reinterpret_cast<std::uint8_t*>(&n) + 4);
    out.insert(out.end(), data.begin(), data.end());
    if (n % 2) out.push_back(0);
  };
  std::vector<std::uint8_t> inner;
  chunk(inner, "00dc", {9, 9, 9, 9});
  chunk(inner, "01wb", {0, 0});
  // A list's payload starts with its type tag, so the tag is part of the data that chunk()
  // measures.
  std::vector<std::uint8_t> rec = {'r', 'e', 'c', ' '};
  rec.insert(rec.end(), inner.begin(), inner.end());
  std::vector<std::uint8_t> movi;
  chunk(movi, "LIST", rec);
  chunk(movi, "00db", {7, 7, 7, 7, 7, 7});
  // Keeps the headers of the good clip and stops just before its movi list, which is rebuilt by
  // hand below without an index.
  std::vector<std::uint8_t> file(good.begin(), good.begin() + 212);
  // The tag counts as part of the list: 4 + 48 = 52. The 48 bytes are the rec list (8 + 4 + 22)
  // and the second picture chunk (8 + 6).
  std::uint32_t movi_size = std::uint32_t(4 + movi.size());
  file.insert(file.end(), {'L', 'I', 'S', 'T'});
  file.insert(file.end(), reinterpret_cast<std::uint8_t*>(&movi_size), reinterpret_cast<std::uint8_t*>(&movi_size) + 4);
  file.insert(file.end(), {'m', 'o', 'v', 'i'});
  file.insert(file.end(), movi.begin(), movi.end());
  std::uint32_t riff = std::uint32_t(file.size() - 8);
  std::memcpy(&file[4], &riff, 4);
  write_bytes(dir / "rec.avi", file);
  auto rr = AviReader::open(dir / "rec.avi");
  ASSERT_TRUE(rr) << rr.error().message();
  // The picture inside the rec list comes first and the 00db chunk second; the 01wb chunk is not
  // counted. Frame 1 is therefore the six sevens.
  ASSERT_EQ(rr->frame_count(), 2u);
  EXPECT_EQ(*rr->read_frame(1), std::vector<std::uint8_t>(6, 7));
}

TEST(AviReader, NoBytesCrashTheReader) {
  TempDir dir("harlen");
  auto path = dir / "c.avi";
  {
    auto w = AviWriter::create(path, params(64, 48, 30, 1));
    for (int i = 0; i < 3; ++i) w->write_frame(std::vector<std::uint8_t>(33, std::uint8_t(i)));
    ASSERT_TRUE(std::move(*w).finish());
  }
  auto good = file_bytes(path);
  // A fixed seed gives the same damage on every run, so a failing round can be repeated.
  std::uint64_t state = 12345;
  for (int round = 0; round < 300; ++round) {
    auto b = good;
    for (int k = 0; k < 6; ++k) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      // The position comes from the upper bits, because the low bits of such a generator repeat
      // after few steps. The state is unsigned, so its multiplication wraps without undefined
      // behaviour.
      b[(state >> 33) % b.size()] = std::uint8_t(state >> 13);
    }
    // Every third round also cuts the file at a length from 0 to one below its size, which covers
    // an empty file and cuts inside headers.
    if (round % 3 == 0) b.resize((state >> 20) % b.size());
    write_bytes(dir / "m.avi", b);
    // Either outcome of opening is accepted, and so is an error from reading a frame. The test is
    // that every call returns, which shows most when run under a memory checker.
    if (auto r = AviReader::open(dir / "m.avi"))
      for (std::size_t i = 0; i < r->frame_count(); ++i) (void)r->read_frame(i);
  }
}

TEST(Jpeg, EnsureHuffmanInsertsTheTablesBeforeTheScan) {
  // SOI, APP0, DQT, SOF0, SOS and some scan data.
  std::vector<std::uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46, 0xFF, 0xDB, 0x00, 0x03, 0x00,
                                 0xFF, 0xC0, 0x00, 0x03, 0x08, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0x34, 0xFF, 0xD9};
  // The scan marker is at 18: SOI takes 2 bytes, APP0 6, DQT 5 and SOF0 5. The 420 bytes of tables
  // go in there, marker FF C4 first, and push the scan to 438.
  auto in = frame::make_bytes(j);
  auto out = jpeg::ensure_huffman(in);
  ASSERT_NE(out, in);
  ASSERT_EQ(out->size(), j.size() + 420);
  EXPECT_EQ((*out)[18], 0xFF);
  EXPECT_EQ((*out)[19], 0xC4);
  EXPECT_EQ((*out)[18 + 420], 0xFF);
  EXPECT_EQ((*out)[18 + 421], 0xDA);
  EXPECT_EQ(jpeg::standard_dht().size(), 420u);
  // Already with tables, no JPEG, or ending before a scan: the same buffer.
  auto again = jpeg::ensure_huffman(out);
  EXPECT_EQ(again, out);
  auto junk = frame::make_bytes({1, 2, 3, 4, 5});
  EXPECT_EQ(jpeg::ensure_huffman(junk), junk);
  // The APP0 segment claims 16 bytes but the buffer ends after 4 of them, so a walk by segment
  // length would run past the end.
  auto cut = frame::make_bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 1, 2});
  EXPECT_EQ(jpeg::ensure_huffman(cut), cut);
}

// An encoded picture holds its bytes and no more: the rings and clips keep
// seconds of frames, each counted by its length. The test picture's frames
// (a flat gradient, some 20 KB at 1280x720) once kept the encoder's
// worst-case buffer of 2.7 MB each.
TEST(Jpeg, EncodedPicturesHoldOnlyTheirBytes) {
  auto source = TestPattern::create({.max_frames = 1, .start_ns = 0, .width = 1280, .height = 720, .realtime = false});
  ASSERT_TRUE(source);
  auto frame = source->next_frame(std::chrono::seconds(1));
  ASSERT_TRUE(frame && *frame);
  const auto& bytes = *(*frame)->data;
  EXPECT_LT(bytes.size(), 200'000u);
  // The spare capacity may be at most an eighth of the size. Checking the size alone would miss an
  // oversized allocation, as a vector keeps its capacity when shrunk.
  EXPECT_LE(bytes.capacity(), bytes.size() + bytes.size() / 8) << bytes.size() << " bytes";
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
  EXPECT_EQ(bytes[bytes.size() - 1], 0xD9);

  // A picture of noise, larger than the encoder's first buffer.
  std::vector<std::uint8_t> noise(std::size_t{640} * 480 * 3);
  std::uint32_t seed = 7;
  // Takes the top byte of a 32-bit generator. Noise hardly compresses, which forces the large
  // output checked below.
  for (auto& b : noise) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  // The variable may share its name with the namespace, because a name before :: is looked up
  // among namespaces and types and not among variables.
  auto jpeg = jpeg::encode_rgb(noise.data(), 640, 480, 90);
  ASSERT_TRUE(jpeg);
  EXPECT_GT(jpeg->size(), 100'000u);
  EXPECT_LE(jpeg->capacity(), jpeg->size() + jpeg->size() / 8);
  EXPECT_EQ((*jpeg)[jpeg->size() - 1], 0xD9);
}

TEST(ClipFile, OpenCvPlaysAClipWeWrote) {
  TempDir dir("harlen");
  TestPatternConfig c;
  c.width = 320;
  c.height = 240;
  c.fps = 30;
  c.realtime = false;
  c.start_ns = 0;
  auto p = TestPattern::create(c);
  recorder::Clip<int> clip;
  // The two stars unwrap the expected and then the optional, so a source that gave an error or no
  // frame would break the test here. With realtime off, a zero timeout has to be enough to get a
  // picture.
  for (int i = 0; i < 10; ++i) clip.frames.push_back(**p->next_frame(std::chrono::nanoseconds(0)));
  clip.fps = 30;
  auto files = storage::write_clip(dir.path(), "camera.0", clip);
  ASSERT_TRUE(files) << files.error().message();
  cv::VideoCapture cap(files->avi.string(), cv::CAP_ANY);
  ASSERT_TRUE(cap.isOpened());
  EXPECT_EQ(cap.get(cv::CAP_PROP_FRAME_WIDTH), 320);
  EXPECT_EQ(cap.get(cv::CAP_PROP_FRAME_HEIGHT), 240);
  EXPECT_NEAR(cap.get(cv::CAP_PROP_FPS), 30.0, 0.01);
  int n = 0;
  cv::Mat m;
  // read() turns false at the end or at a frame it can't decode, so a count of 10 means that every
  // frame was found and decoded.
  while (cap.read(m)) {
    EXPECT_EQ(m.cols, 320);
    ++n;
  }
  EXPECT_EQ(n, 10);
}
