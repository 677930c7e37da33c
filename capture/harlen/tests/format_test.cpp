/*
 * Tests the text forms of video modes, the choice of a camera mode, and the wording of ids, codes
 * and errors. Messages are compared in full, so a change of wording in the library has to be made
 * here too. The mode tests pass hand-made lists to choose_format and need no camera.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "harlen/camera.hpp"
#include "harlen/mf.hpp"

using namespace harlen;
using camera::FormatRequest;

namespace {
// The braces are a plain placeholder that bad() replaces with the refused input; no formatting
// library is involved.
const std::string kMsg = "invalid argument: video mode `{}`: expected `auto` or WIDTHxHEIGHT@FPS, e.g. 1280x720@120";
std::string bad(const std::string& input) {
  auto m = kMsg;
  return m.replace(m.find("{}"), 2, input);
}
// The rate is a fraction, so 29.97 is written as 2997 over 100.
Format mj(std::uint32_t w, std::uint32_t h, std::uint32_t num, std::uint32_t den = 1) { return {"MJPG", w, h, num, den}; }
}  // namespace

TEST(FormatRequest, ParsesModesAndAuto) {
  // The accepted spellings cover blanks around and between the parts, a capital X, the
  // multiplication sign U+00D7, a leading plus, any letter case of auto, and a no-break space at
  // the edge.
  struct Case {
    std::string text;
    FormatRequest want;
  } cases[] = {
      {" 1280 X 720 @ 59.94 ", FormatRequest::exact(1280, 720, 59.94)},
      {"640\u00D7480@30", FormatRequest::exact(640, 480, 30)},
      {"+640x480@30", FormatRequest::exact(640, 480, 30)},
      {"AuTo", FormatRequest::automatic()},
      {"\u00A0auto\t", FormatRequest::automatic()},
  };
  for (const auto& c : cases) {
    auto r = FormatRequest::from_str(c.text);
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(*r, c.want) << c.text;
  }
}

TEST(FormatRequest, RefusesWithTheInputUnchanged) {
  // Besides missing parts, the list has zero sizes and rates, negative, infinite and NaN rates,
  // and a width of 4294967296, which is 2^32 and one more than 32 bits hold. " 12x@3 " checks that
  // the message repeats the text with its blanks, though parsing ignores them.
  for (std::string t : {"1280x720", "1280x720@", "1280*720@30", "0x720@30", "1280x0@30", "1280x720@0", "1280x720@-5",
                        "1280x720@inf", "4294967296x720@30", " 12x@3 ", "-1x2@3", "1x2@nan"}) {
    auto r = FormatRequest::from_str(t);
    ASSERT_FALSE(r) << t;
    EXPECT_EQ(r.error().message(), bad(t));
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidArgument);
  }
}

TEST(FormatRequest, TextForm) {
  EXPECT_EQ(FormatRequest::exact(1280, 720, 30.0).text(), "1280x720@30");
  EXPECT_EQ(FormatRequest::exact(1280, 720, 29.97).text(), "1280x720@29.97");
  EXPECT_EQ(FormatRequest::automatic().text(), "auto");
}

TEST(Format, TextsAndRates) {
  EXPECT_EQ(frame::fmt_fps(30), "30");
  EXPECT_EQ(frame::fmt_fps(29.970029), "29.97");
  EXPECT_EQ(frame::fmt_fps(7.5), "7.5");
  // Zeros may be dropped after the decimal point alone: 100 must not shrink to 1. At two decimals
  // 0.004 becomes 0.00 and is shown as 0.
  EXPECT_EQ(frame::fmt_fps(100), "100");
  EXPECT_EQ(frame::fmt_fps(0), "0");
  EXPECT_EQ(frame::fmt_fps(0.004), "0");
  EXPECT_EQ(frame::fmt_fps(120.0), "120");
  Format f = Format::mjpeg(1280, 720, 30);
  EXPECT_EQ(f.display(), "MJPG 1280x720 @ 30");
  EXPECT_EQ(f.mode_text(), "1280x720@30");
  EXPECT_EQ(f.debug(), "Format { fourcc: \"MJPG\", width: 1280, height: 720, fps_num: 30, fps_den: 1 }");
  EXPECT_TRUE((Format{"mjpg", 1, 1, 1, 1}.is_mjpeg()));
  // Letter case is ignored, but the code must match in length: a trailing blank makes it a
  // different one.
  EXPECT_FALSE((Format{"MJPG ", 1, 1, 1, 1}.is_mjpeg()));
  // A denominator of zero gives a rate of 0 and not infinity.
  EXPECT_EQ((Format{"MJPG", 1, 1, 30, 0}.fps()), 0.0);
}

TEST(ChooseFormat, ExactPicksTheNearestRateUnderHalfAFrame) {
  std::vector<Format> modes = {mj(1280, 720, 30), mj(1280, 720, 2997, 100)};
  EXPECT_EQ(*camera::choose_format("c", modes, FormatRequest::exact(1280, 720, 29.9)), modes[1]);
  // 29.5 is 0.47 from 29.97 and 0.5 from 30, so 29.97 is taken.
  EXPECT_EQ(*camera::choose_format("c", modes, FormatRequest::exact(1280, 720, 29.5)), modes[1]);
  // 30.5 is exactly 0.5 from 30 and 0.53 from 29.97. Half a frame is already too far, so nothing
  // matches, and the error lists the modes in the camera's order.
  auto r = camera::choose_format("c", modes, FormatRequest::exact(1280, 720, 30.5));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "camera `c` has no MJPEG mode 1280x720@30.5; available: 1280x720@30, 1280x720@29.97");
}

TEST(ChooseFormat, AutoPrefersTheFastestModeBelow120_5) {
  std::vector<Format> a = {mj(1920, 1080, 30), mj(1280, 720, 60), mj(640, 480, 120)};
  // Rate comes before size: 640x480 at 120 beats the larger pictures at 30 and 60. Once a 1280x720
  // mode has the same 120, the larger one wins.
  EXPECT_EQ(*camera::choose_format("c", a, FormatRequest::automatic()), mj(640, 480, 120));
  a.push_back(mj(1280, 720, 120));
  EXPECT_EQ(*camera::choose_format("c", a, FormatRequest::automatic()), mj(1280, 720, 120));
  // Two equal entries: the later wins (told apart by their position only).
  std::vector<Format> twins = {mj(1280, 720, 120), mj(1280, 720, 120)};
  EXPECT_EQ(*camera::choose_format("c", twins, FormatRequest::automatic()), twins[1]);
  // No mode here is under the limit. The 330 one loses although it is the fastest, and between the
  // two at 240 the larger picture wins.
  std::vector<Format> fast = {mj(640, 480, 240), mj(1280, 720, 240), mj(320, 240, 330)};
  EXPECT_EQ(*camera::choose_format("c", fast, FormatRequest::automatic()), mj(1280, 720, 240));
}

TEST(ChooseFormat, NoMjpegListsTheCodes) {
  // Both codes occur twice, with YUY2 first. The message names each once and puts NV12 first, so
  // the codes are sorted and not in order of appearance.
  std::vector<Format> yuv = {{"YUY2", 640, 480, 30, 1}, {"NV12", 640, 480, 30, 1}, {"YUY2", 1280, 720, 10, 1},
                             {"NV12", 1280, 720, 10, 1}};
  auto r = camera::choose_format("cam", yuv, FormatRequest::automatic());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "camera `cam` has no MJPEG mode (it offers NV12, YUY2)");
  auto none = camera::choose_format("cam", {}, FormatRequest::automatic());
  EXPECT_EQ(none.error().message(), "camera `cam` has no MJPEG mode (it offers no modes)");
}

TEST(UsbId, FromDevicePath) {
  // The path is in capitals and the ids come out in lower case. Both ids are needed, and each must
  // be hexadecimal, so the g in the last path refuses it.
  auto u = camera::UsbId::from_device_path(R"(\\?\USB#VID_046D&PID_0825&MI_00#7&1c2)");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->text(), "046d:0825");
  EXPECT_FALSE(camera::UsbId::from_device_path("usb#vid_046d&mi_00"));
  EXPECT_FALSE(camera::UsbId::from_device_path("usb#vid_04g6&pid_0825"));
}

TEST(FourCc, CodesAsTheCameraListShowsThem) {
  // Packs the first character into the lowest byte, the order in which such codes are stored as a
  // number.
  auto code = [](const char* s) { return std::uint32_t(s[0]) | std::uint32_t(s[1]) << 8 | std::uint32_t(s[2]) << 16 | std::uint32_t(s[3]) << 24; };
  EXPECT_EQ(camera::mf::fourcc_text(code("MJPG")), "MJPG");
  EXPECT_EQ(camera::mf::fourcc_text(code("NV12")), "NV12");
  // Codes shorter than four characters are filled with blanks, which are cut from the text.
  EXPECT_EQ(camera::mf::fourcc_text(code("Y8  ")), "Y8");
  EXPECT_EQ(camera::mf::fourcc_text(22), "RGB32");
  // A number that is neither readable characters nor known by name is shown as eight hex digits;
  // 99 is 0x63.
  EXPECT_EQ(camera::mf::fourcc_text(99), "0x00000063");
}

TEST(ErrorText, MessagesAndSpans) {
  EXPECT_EQ(Error::no_frame(std::chrono::seconds(3)).message(), "no frame from the source for 3s");
  // The unit is the largest in which the value reaches 1: 1500 ms is 1.5s, while 500 ms stays in
  // milliseconds.
  EXPECT_EQ(error::fmt_span(std::chrono::milliseconds(1500)), "1.5s");
  EXPECT_EQ(error::fmt_span(std::chrono::milliseconds(500)), "500ms");
  EXPECT_EQ(error::fmt_span(std::chrono::nanoseconds(1500)), "1.5µs");
  EXPECT_EQ(error::fmt_span(std::chrono::nanoseconds(7)), "7ns");
  EXPECT_EQ(Error::no_camera("x").message(), "no camera with id `x`");
  EXPECT_EQ(Error::unsupported().message(), "camera capture is not supported on this platform");
  // A code this large has no system text of its own, and the message is expected to show it in
  // hex.
  EXPECT_EQ(Error::device("reading a frame", std::error_code(0x7fff1234, std::system_category())).message(),
            "reading a frame: 0x7FFF1234");
  EXPECT_EQ(Error::end_of_stream().message(), "the source has no more frames");
}
