// The clip routes against the loopback server, with clips written by the
// camera service's own writer into a temporary clip folder: the entry list,
// file names and kinds, byte ranges, conditional requests and the cache
// header.

#include <utility>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brivane/app/actors/web/routes/clips.hpp"
#include "brivane/app/actors/web/web_actor.hpp"
#include "brivane/cameras/camera.hpp"
#include "brivane/cameras/cameras.hpp"
#include "harlen/test_pattern.hpp"
#include "web_fixture.hpp"

namespace {

namespace web = brivane::actors::web;
namespace clips = brivane::actors::web::routes::clips;
namespace camera = brivane::cameras::camera;
namespace fs = std::filesystem;
using brivane::testing::TempDir;
using brivane::testing::WebFixture;
using Verb = boost::beast::http::verb;
using Field = boost::beast::http::field;

// The path goes between the TOML quotes as it stands, so it must contain neither a quote nor a
// backslash.
std::string settings_with(const fs::path& clip_dir) {
  return R"([webserver.0]
name = "Web"
bind = "127.0.0.1:0"

[camera.0]
name = "Face on"
camera = "test-pattern"

[replay]
clip_dir = ")" + clip_dir.string() + "\"\n";
}

// Thirty test-pattern frames of one shot, impact in the middle.
camera::Clip clip_of(std::string shot_id) {
  // The rate and start time fix the impact further down: at 10 frames a second the pictures are
  // 100 ms apart, so from 1 s on frame 15 falls at 2.5 s. Changing either means changing the
  // impact and trigger values as well.
  harlen::TestPatternConfig c;
  c.width = 160;
  c.height = 120;
  c.fps = 10;
  c.realtime = false;
  c.start_ns = 1'000'000'000;
  auto pattern = harlen::TestPattern::create(c);
  camera::Clip out;
  for (int i = 0; i < 30; ++i) out.frames.push_back(**pattern->next_frame(std::chrono::nanoseconds(0)));
  brivane::cameras::ClipShot shot{brivane::cameras::ShotKey{std::move(shot_id), 1}, "mock", 0,
                                  skelder::types::Handedness::Right, std::nullopt};
  out.tags = {camera::Tag{shot, 0}};
  out.fps = 10;
  // Matches index 15 below: 1 s plus 15 times 100 ms. Trigger and impact share one moment, so
  // there is no offset between them.
  out.impact_ns = 2'500'000'000;
  out.trigger_ns = 2'500'000'000;
  out.trigger_index = 15;
  out.impact_index = 15;
  out.complete = true;
  return out;
}

// Members are built in the order they are declared, and each needs the one before: the settings
// text names the temporary folder, and the fixture reads the settings. Reordering them would use a
// member before it exists.
struct ClipRig {
  TempDir clip_dir{"brivane-clips"};
  std::string settings = settings_with(clip_dir / "clips");
  WebFixture f{settings.c_str()};

  ClipRig() {
    f.serve(web::build_router(f.web));
    // The events that saving reports are of no interest to these tests and are dropped.
    auto ignore = [](brivane::cameras::Event) {};
    // The tests read the clip's files right after the rig is built, without waiting, so the clip
    // has to be on disk when this call returns.
    camera::save(f.system->cameras(), "camera.0", ignore, ignore, clip_of("s1"));
  }
  brivane::cameras::ClipStore& store() { return f.system->cameras()->clips(); }
  // Dereferences the lookup directly, so it may be used only while the store lists this clip.
  fs::path avi() { return *store().file("s1", "camera.0", "avi"); }
  // The name goes into the target as given, without escaping. Tests that need an escaped name or
  // another shot call the fixture themselves.
  WebFixture::ClientResponse get(const std::string& file, std::map<std::string, std::string> headers = {}) {
    return f.call(Verb::get, "/api/shots/s1/video/" + file, std::move(headers));
  }
};

TEST(WebRoutesClips, SplitsFileNamesIntoCameraAndKind) {
  using N = clips::ClipFileName;
  // The name is split at its last dot, except that pose.json and swing.json are kept whole. A
  // plain last-dot split would turn camera.0.pose.json into the camera camera.0.pose with the kind
  // json.
  EXPECT_EQ(clips::split_file_name("camera.0.avi"), (N{"camera.0", "avi"}));
  EXPECT_EQ(clips::split_file_name("camera.0.json"), (N{"camera.0", "json"}));
  EXPECT_EQ(clips::split_file_name("camera.0.pose.json"), (N{"camera.0", "pose.json"}));
  EXPECT_EQ(clips::split_file_name("camera.0.swing.json"), (N{"camera.0", "swing.json"}));
  // An empty camera part and an unknown kind such as mp4 still split; it is the later lookup that
  // refuses them. Only a name without a dot gives nothing.
  EXPECT_EQ(clips::split_file_name(".pose.json"), (N{"", "pose.json"}));
  EXPECT_EQ(clips::split_file_name("camera.0.mp4"), (N{"camera.0", "mp4"}));
  EXPECT_EQ(clips::split_file_name("camera0"), std::nullopt);
}

TEST(WebRoutesClips, ListsTheEntriesOfTheShotsClip) {
  ClipRig rig;
  auto res = rig.f.call(Verb::get, "/api/shots/s1/video");
  ASSERT_EQ(res.result_int(), 200);
  EXPECT_EQ(res[Field::content_type], "application/json");
  auto list = nlohmann::json::parse(res.body());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("camera"), "camera.0");

  // An unknown shot is an empty list with 200, not a 404, unlike a request for one of its files.
  res = rig.f.call(Verb::get, "/api/shots/unknown/video");
  EXPECT_EQ(res.result_int(), 200);
  EXPECT_EQ(res.body(), "[]");
}

TEST(WebRoutesClips, ServesOnlyTheFilesTheStoreLists) {
  ClipRig rig;
  const auto avi = brivane::testing::read_text(rig.avi());
  // Guards the comparison below, which would prove little with an empty or tiny file.
  ASSERT_GT(avi.size(), 1000u);

  auto res = rig.get("camera.0.avi");
  ASSERT_EQ(res.result_int(), 200);
  EXPECT_EQ(res[Field::content_type], "video/x-msvideo");
  EXPECT_EQ(res[Field::accept_ranges], "bytes");
  // With no-cache a browser may keep the clip but has to ask again before using it, and the
  // Last-Modified date lets that question be answered with 304.
  EXPECT_EQ(res[Field::cache_control], "private, no-cache");
  EXPECT_FALSE(res[Field::last_modified].empty());
  EXPECT_EQ(res.body(), avi);

  res = rig.get("camera.0.json");
  ASSERT_EQ(res.result_int(), 200);
  EXPECT_EQ(res[Field::content_type], "application/json");
  EXPECT_TRUE(nlohmann::json::accept(res.body()));

  struct Refused {
    std::string target;  // under /api/shots/
    std::string file;
    std::string shot;
  };
  // The escaped slashes do not split the path: ..%2Fshot.json stays one segment, reaches the route
  // and is decoded to ../shot.json, as the message shows. The lookup then finds no such clip.
  const std::vector<Refused> refused{
      {"s1/video/camera.0.pose.json", "camera.0.pose.json", "s1"},  // not tracked yet
      {"s1/video/camera.0.swing.json", "camera.0.swing.json", "s1"},
      {"s1/video/camera.0.mp4", "camera.0.mp4", "s1"},
      {"s1/video/camera0", "camera0", "s1"},
      {"s1/video/camera.1.avi", "camera.1.avi", "s1"},
      {"s1/video/shot.json", "shot.json", "s1"},
      {"s2/video/camera.0.avi", "camera.0.avi", "s2"},
      {"s1/video/..%2Fshot.json", "../shot.json", "s1"},
      {"..%2F..%2Fs1/video/camera.0.avi", "camera.0.avi", "../../s1"},
  };
  for (const auto& r : refused) {
    res = rig.f.call(Verb::get, "/api/shots/" + r.target);
    EXPECT_EQ(res.result_int(), 404) << r.target;
    EXPECT_EQ(res.body(), "no clip '" + r.file + "' for shot '" + r.shot + "'");
    EXPECT_EQ(res[Field::content_type], "text/plain; charset=utf-8");
    // A refused name carries no cache header, unlike a file that was looked up successfully.
    EXPECT_EQ(res.count(Field::cache_control), 0u);
  }

  // Once the clip is tracked its pose track is served.
  auto clip = rig.store().camera_clip("s1", "camera.0");
  ASSERT_TRUE(clip);
  // The track is written before set_pose makes the store list it, so the store does not name a
  // file that is not there yet.
  brivane::testing::write_text(clip->slot.dir / "camera.0.pose.json", R"({"frames":[]})");
  ASSERT_TRUE(rig.store().set_pose(clip->slot, "camera.0", 0));
  res = rig.get("camera.0.pose.json");
  EXPECT_EQ(res.result_int(), 200);
  EXPECT_EQ(res.body(), R"({"frames":[]})");
}

TEST(WebRoutesClips, AnswersByteRanges) {
  ClipRig rig;
  const auto avi = brivane::testing::read_text(rig.avi());
  const auto size = avi.size();
  // The form of Content-Range that goes with 416: no range, only the full size.
  const auto whole = "bytes */" + std::to_string(size);
  struct Case {
    std::string range;
    int status;
    std::string content_range;
    std::string body;
  };
  // Both ends of a range count, so 10-99 is 90 bytes. An end past the file is cut to the last
  // byte, size - 1, but a start at size or beyond has nothing to give and answers 416, as does a
  // suffix of zero bytes. Several ranges in one request are refused with a text.
  const std::vector<Case> cases{
      {"bytes=10-99", 206, "bytes 10-99/" + std::to_string(size), avi.substr(10, 90)},
      {"bytes=100-", 206, "bytes 100-" + std::to_string(size - 1) + "/" + std::to_string(size), avi.substr(100)},
      {"bytes=-16", 206, "bytes " + std::to_string(size - 16) + "-" + std::to_string(size - 1) + "/" +
                             std::to_string(size),
       avi.substr(size - 16)},
      {"bytes=0-" + std::to_string(size + 500), 206,
       "bytes 0-" + std::to_string(size - 1) + "/" + std::to_string(size), avi},
      {"bytes=" + std::to_string(size) + "-", 416, whole, ""},
      {"bytes=" + std::to_string(size + 10) + "-" + std::to_string(size + 20), 416, whole, ""},
      {"bytes=-0", 416, whole, ""},
      {"bytes=0-1,5-6", 416, whole, "Cannot serve multipart range requests"},
      {"items=0-1", 200, "", avi},   // another unit is ignored
      {"bytes=9-2", 200, "", avi},   // so is a range that does not read
  };
  for (const auto& c : cases) {
    auto res = rig.get("camera.0.avi", {{"Range", c.range}});
    EXPECT_EQ(res.result_int(), c.status) << c.range;
    // A missing header reads as empty, so the cases answered with 200 also check that no
    // Content-Range was sent.
    EXPECT_EQ(std::string(res[Field::content_range]), c.content_range) << c.range;
    EXPECT_EQ(res.body(), c.body) << c.range;
    EXPECT_EQ(res[Field::cache_control], "private, no-cache") << c.range;
  }
}

TEST(WebRoutesClips, HonoursConditionsAndHead) {
  ClipRig rig;
  const auto size = fs::file_size(rig.avi());
  // Taken from the server's own answer, so it equals the file's date exactly as the header writes
  // it, in whole seconds.
  const std::string modified(rig.get("camera.0.avi")[Field::last_modified]);
  const std::string past = "Mon, 01 Jan 2001 00:00:00 GMT";
  const std::string future = "Fri, 01 Jan 2100 00:00:00 GMT";
  struct Case {
    std::string header;
    std::string date;
    int status;
  };
  // An equal date counts as unchanged, so the file's own date gives 304 for If-Modified-Since and
  // lets If-Unmodified-Since pass. A date that does not read, such as yesterday, is ignored and
  // the whole file is sent.
  const std::vector<Case> cases{
      {"If-Modified-Since", modified, 304},
      {"If-Modified-Since", future, 304},
      {"If-Modified-Since", past, 200},
      {"If-Modified-Since", "yesterday", 200},
      {"If-Unmodified-Since", past, 412},
      {"If-Unmodified-Since", modified, 200},
  };
  for (const auto& c : cases) {
    auto res = rig.get("camera.0.avi", {{c.header, c.date}});
    EXPECT_EQ(res.result_int(), c.status) << c.header << ": " << c.date;
    EXPECT_EQ(res[Field::cache_control], "private, no-cache");
    if (c.status != 200) {
      EXPECT_EQ(res.body(), "");
    }
  }

  // HEAD announces the full length, compared here with the size on disk, though no body follows.
  auto head = rig.f.call(Verb::head, "/api/shots/s1/video/camera.0.avi");
  EXPECT_EQ(head.result_int(), 200);
  EXPECT_EQ(head[Field::content_length], std::to_string(size));
  EXPECT_EQ(head[Field::cache_control], "private, no-cache");
}

TEST(WebRoutesClips, AFileGoneSinceTheLookupAnswersAnEmpty404) {
  ClipRig rig;
  // The store still lists the clip after its file went away.
  fs::remove(rig.avi());
  // The lookup still succeeds, so this 404 arises when the file itself is opened. That is why it
  // has an empty body and the cache header, where a refused name gets a text and no such header.
  auto res = rig.get("camera.0.avi");
  EXPECT_EQ(res.result_int(), 404);
  EXPECT_EQ(res.body(), "");
  EXPECT_EQ(res[Field::cache_control], "private, no-cache");
}

}  // namespace
