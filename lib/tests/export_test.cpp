// Export lines and raw frames: their JSON forms, the frame helpers, the time
// text, and the lines read by Python's JSON reader.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brivane/export.hpp"
#include "brivane/testing/python.hpp"

namespace {

using namespace brivane::records;
namespace json = skelder::json;
using skelder::units::Distance;
using brivane::testing::kKeyOrderWalker;
using brivane::testing::run_python;

// Stands in for a settings section written by its own record writer, whose
// keys are not in byte order.
struct SectionStandIn {
  // The defaults here matter only to code that default-constructs the section. The tests in this
  // file give mode and altitude explicitly.
  std::string mode = "on";
  Distance altitude = Distance::Feet(0);
  std::optional<double> temperature_c;
};

}  // namespace

// A specialization has to sit in a namespace that encloses the primary template, so the unnamed
// namespace is closed before this and reopened after it. SectionStandIn stays reachable by its
// plain name.
template <>
struct skelder::json::RecordInfo<SectionStandIn> {
  static constexpr std::string_view name = "SectionStandIn";
  // This order is the order of the written keys: mode, altitude, temperature_c. Sorted by bytes,
  // altitude would come first, so a writer that sorted these keys would fail the tests below. Only
  // temperature_c can be missing from the output, when it holds no value.
  static constexpr auto fields = field_list(
      field<Req, Always>("mode", &SectionStandIn::mode),
      field<Req, Always>("altitude", &SectionStandIn::altitude),
      field<Opt, OmitNone>("temperature_c", &SectionStandIn::temperature_c)
  );
};

namespace {

TEST(ExportRaw, HexLower) {
  // The small bytes check zero padding: 0x0C must give "0c", not "c", so the text has two digits
  // for each byte. No bytes give an empty string.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
      {{0x0C, 0xA0, 0xFF}, "0ca0ff"},
      {{}, ""},
      {{0x00, 0x01, 0x7F, 0x80, 0x10}, "00017f8010"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(hex_lower(bytes), text);
}

TEST(ExportRaw, FramesAndPayloadLength) {
  const std::vector<std::uint8_t> none;
  const std::vector<std::uint8_t> three{0x0C, 0xA0, 0xFF};
  // The hex text is set directly instead of through RawRecord::binary, which is how a frame can
  // end up with an odd number of digits.
  RawRecord odd;
  odd.hex = "abc";
  // A frame may carry both forms, and its payload length is then the sum: "0a0b" is 2 bytes, and
  // the text is 3 because é takes two bytes in UTF-8.
  RawRecord both;
  both.hex = "0a0b";
  both.text = "h\u00e9";
  // With every key present, the expected text fixes the whole key order. The length is 1 byte for
  // "00" plus 7 for {"a":1}, counted before the JSON writer adds backslashes.
  RawRecord full;
  full.t_ms = -250;
  full.dir = RawDir::Tx;
  full.type = "T";
  full.src = "S";
  full.dst = "D";
  full.channel = "C";
  full.label = "ball_data";
  full.hex = "00";
  full.text = "{\"a\":1}";
  struct Case {
    RawRecord frame;
    std::string json;
    std::size_t len;
  };
  const Case cases[] = {
      // No bytes: hex present and empty.
      {RawRecord::binary(RawDir::Rx, none), R"({"t_ms":0,"dir":"rx","hex":""})", 0},
      {RawRecord::binary(RawDir::Tx, three), R"({"t_ms":0,"dir":"tx","hex":"0ca0ff"})", 3},
      {RawRecord::textual(RawDir::Rx, R"({"Speed":1})"), R"({"t_ms":0,"dir":"rx","text":"{\"Speed\":1}"})", 11},
      {RawRecord::textual(RawDir::Tx, ""), R"({"t_ms":0,"dir":"tx","text":""})", 0},
      {RawRecord{}, R"({"t_ms":0,"dir":"rx"})", 0},
      {odd, R"({"t_ms":0,"dir":"rx","hex":"abc"})", 1},  // half of three digits, rounded down
      {both, R"({"t_ms":0,"dir":"rx","hex":"0a0b","text":"h)" "\u00e9" R"("})", 2 + 3},
      {full,
       R"({"t_ms":-250,"dir":"tx","type":"T","src":"S","dst":"D","channel":"C","label":"ball_data","hex":"00",)"
       R"("text":"{\"a\":1}"})",
       1 + 7},
  };
  // The expected JSON doubles as the label for a wrong length, since the cases have no names.
  for (const auto& c : cases) {
    EXPECT_EQ(json::to_json(c.frame), c.json);
    EXPECT_EQ(c.frame.payload_len(), c.len) << c.json;
  }
}

TEST(ExportRaw, ShotRawForms) {
  // Empty frames, a dropped count of zero and a missing reason each leave their key out, so only
  // the transport remains.
  ShotRaw only{"flightscope-tcp", {}, 0, std::nullopt};
  EXPECT_EQ(json::to_json(only), R"({"transport":"flightscope-tcp"})");

  ShotRaw all{"square-ble", {RawRecord::binary(RawDir::Rx, std::vector<std::uint8_t>{1}), RawRecord::textual(RawDir::Tx, "x")},
              3, "evicted: session raw budget"};
  // The factory functions take only a direction and a payload, so time and label are filled in
  // afterwards. The second frame keeps t_ms 0, which is still written.
  all.frames[0].t_ms = -5;
  all.frames[0].label = "shot";
  EXPECT_EQ(json::to_json(all),
            R"({"transport":"square-ble","frames":[{"t_ms":-5,"dir":"rx","label":"shot","hex":"01"},)"
            R"({"t_ms":0,"dir":"tx","text":"x"}],"dropped":3,"unavailable":"evicted: session raw budget"})");

  ShotRaw reason{"openconnect-json", {}, 0, "no shot window was open"};
  EXPECT_EQ(json::to_json(reason), R"({"transport":"openconnect-json","unavailable":"no shot window was open"})");
}

// Times outside the years 0000 to 9999 are clamped to the nearest end, which keeps the year at
// four digits and the text at 24 characters. Times before 1970 round down: -1 is the last
// millisecond of 1969, where dividing toward zero would land in 1970.
TEST(ExportTime, UtcMillisText) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1792962251123, "2026-10-25T21:04:11.123Z"},
      {951868799999, "2000-02-29T23:59:59.999Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-62167219200000, "0000-01-01T00:00:00.000Z"},
      {253402300799999, "9999-12-31T23:59:59.999Z"},
      {INT64_MIN, "0000-01-01T00:00:00.000Z"},
      {INT64_MAX, "9999-12-31T23:59:59.999Z"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(utc_millis_text(ms), text) << ms;
}

// Builds the smallest line the tests use; they add optional parts to their own copy. The schema
// number is not set here, so the 4 in the expected texts is the default of ShotExport.
ShotExport bare_line() {
  ShotExport line;
  line.brivane_version = "0.1.0";
  line.exported_at = utc_millis_text(1792962251123);
  line.time = utc_millis_text(1792962000007);
  line.actor = "mevo.0";
  line.shot_id = "5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f";
  line.shot_number = 7;
  line.device.kind = "mevo";
  // An untouched device section is written as null, as the hand-only case further down shows, so
  // an empty object is set to get {}. The simulation section needs no such step and is written as
  // {} by default.
  line.settings.device = json::Value::object();
  // The shot number is stored in the line and again in its data. Nothing here copies one to the
  // other, so a change to one must be made to both.
  line.data.shot_number = 7;
  line.data.from = "a1b2c3d4e5f60718";
  return line;
}

TEST(ExportLine, LeavesOutWhatIsAbsent) {
  EXPECT_EQ(json::to_json(bare_line()),
            R"({"schema":4,"brivane_version":"0.1.0","exported_at":"2026-10-25T21:04:11.123Z",)"
            R"("time":"2026-10-25T21:00:00.007Z","actor":"mevo.0","shot_id":"5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f",)"
            R"("shot_number":7,"device":{"kind":"mevo"},"settings":{"device":{},"simulation":{}},)"
            R"("data":{"shot_number":7,"from":"a1b2c3d4e5f60718"}})");
}

TEST(ExportLine, WritesEveryPart) {
  auto line = bare_line();
  line.device = {"mevo", "FlightScope", "Mevo+", "1.2.3"};
  line.golfer_id = "brivane.1f0c";
  line.club_selected = Club::Iron7;
  line.block = "b-3";
  // The device section as a JSON value: written in key order.
  line.settings.device = json::Value::parse(R"({"name":"Mevo","enabled":false,"address":"10.0.0.1:5100"})");
  // The simulation section keeps its own key order.
  line.settings.simulation = WrittenJson::of(SectionStandIn{"force", Distance::Feet(5280), 15.5});
  line.settings.detection_mode = Mode::Chipping;
  line.settings.handed = Handedness::Left;
  // This is a separate field from line.club_selected, and each is written under its own parent, so
  // "7I" appears twice in the expected text.
  line.data.club_selected = Club::Iron7;
  line.raw = ShotRaw{"flightscope-tcp", {RawRecord::binary(RawDir::Rx, std::vector<std::uint8_t>{0xAB})}, 1, std::nullopt};
  EXPECT_EQ(json::to_json(line),
            R"({"schema":4,"brivane_version":"0.1.0","exported_at":"2026-10-25T21:04:11.123Z",)"
            R"("time":"2026-10-25T21:00:00.007Z","actor":"mevo.0","shot_id":"5f0c6b2e-1d2a-4c3b-9e8f-0a1b2c3d4e5f",)"
            R"("shot_number":7,"device":{"kind":"mevo","manufacturer":"FlightScope","model":"Mevo+","firmware":"1.2.3"},)"
            R"("golfer_id":"brivane.1f0c","club_selected":"7I","block":"b-3",)"
            R"("settings":{"device":{"address":"10.0.0.1:5100","enabled":false,"name":"Mevo"},)"
            R"("simulation":{"mode":"force","altitude":"5280ft","temperature_c":15.5},)"
            R"("detection_mode":"chipping","handed":"lh"},)"
            R"("data":{"shot_number":7,"club_selected":"7I","from":"a1b2c3d4e5f60718"},)"
            R"("raw":{"transport":"flightscope-tcp","frames":[{"t_ms":0,"dir":"rx","hex":"ab"}],"dropped":1}})");

  // Only the mode, only the hand.
  ExportSettings mode_only;
  // The device section takes any JSON value, not just an object; an array is written back
  // unchanged.
  mode_only.device = json::Value::parse("[1,null]");
  mode_only.detection_mode = Mode::Putting;
  EXPECT_EQ(json::to_json(mode_only), R"({"device":[1,null],"simulation":{},"detection_mode":"putting"})");
  ExportSettings hand_only;
  hand_only.handed = Handedness::Right;
  EXPECT_EQ(json::to_json(hand_only), R"({"device":null,"simulation":{},"handed":"rh"})");
}

// --- Outside check ---------------------------------------------------------------

// Prints, per line, every object's keys (depth first, objects separated by
// "|"), then a tab and the milliseconds that `exported_at` and `time` name.
const std::string kLineScript = std::string(kKeyOrderWalker) + R"PY(
from datetime import datetime, timedelta, timezone
def millis(text):
    assert text.endswith("Z") and len(text) == 24, text
    t = datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc)
    return (t - datetime(1970, 1, 1, tzinfo=timezone.utc)) // timedelta(milliseconds=1)
for line in input_lines():
    keys = key_orders(line)
    plain = json.loads(line)
    print(keys + "\t%d %d" % (millis(plain["exported_at"]), millis(plain["time"])))
)PY";

TEST(ExportOutside, PythonReadsTheLines) {
  struct Sample {
    ShotExport line;
    std::string key_order;
  };
  std::vector<Sample> corpus;
  // Objects are listed depth first: the line itself, device, settings, data. The two empty objects
  // inside settings have no keys and add no group, so nothing stands between "device,simulation"
  // and the keys of data.
  corpus.push_back({bare_line(),
                    "schema,brivane_version,exported_at,time,actor,shot_id,shot_number,device,settings,data|kind|"
                    "device,simulation|shot_number,from"});
  {
    auto line = bare_line();
    // One millisecond before 1970 checks the negative side. The script divides with //, which
    // rounds down, and must get exactly -1 back.
    line.exported_at = utc_millis_text(-1);
    line.time = utc_millis_text(951868799999);
    // The missing model leaves a gap in the middle of the device keys: kind, manufacturer,
    // firmware.
    line.device = {"square", "Square Golf", std::nullopt, "2"};
    line.golfer_id = "brivane.x";
    line.club_selected = Club::MiniDriver;
    line.block = "b";
    // Keys are given out of order at both levels. A JSON value writes them sorted, so the reader
    // must see name before z and, inside z, a before b.
    line.settings.device = json::Value::parse(R"({"z":{"b":1,"a":2},"name":"Omni \u00e9"})");
    line.settings.simulation = WrittenJson::of(SectionStandIn{"off", Distance::Meters(10), std::nullopt});
    line.settings.detection_mode = Mode::Full;
    line.settings.handed = Handedness::Right;
    line.data.launch = skelder::types::Launch{};
    line.data.launch->launch_speed = skelder::units::Velocity::MilesPerHour(150.25);
    line.data.launch->spin_axis = -2.5;
    // The newline, quotes and control character must be escaped in the output. Python's reader
    // refuses raw control characters inside a string, so a missing escape makes the script fail.
    line.raw = ShotRaw{"square-ble",
                       {RawRecord::binary(RawDir::Rx, std::vector<std::uint8_t>{0, 1}),
                        RawRecord::textual(RawDir::Tx, "line\nbreak \"quoted\" \x01")},
                       2,
                       "evicted: session raw budget"};
    line.raw->frames[0].label = "raw";
    line.raw->frames[0].t_ms = -1200;
    corpus.push_back({line,
                      "schema,brivane_version,exported_at,time,actor,shot_id,shot_number,device,golfer_id,club_selected,"
                      "block,settings,data,raw|kind,manufacturer,firmware|device,simulation,detection_mode,handed|"
                      "name,z|a,b|mode,altitude|shot_number,launch,from|launch_speed,spin_axis|"
                      "transport,frames,dropped,unavailable|t_ms,dir,label,hex|t_ms,dir,text"});
  }

  std::vector<std::string> written;
  for (const auto& s : corpus) written.push_back(json::to_json(s.line));
  const auto run = run_python(kLineScript, written);
  // A line that Python cannot parse, or a time text of the wrong shape, raises an exception in the
  // script and ends it with a nonzero status. There is then nothing worth comparing.
  ASSERT_EQ(run.status, 0) << run.output;

  // Holds exported_at and then time for each sample, in corpus order. The loop below indexes it by
  // sample, so a new sample needs an entry here too.
  const std::vector<std::string> times = {"1792962251123 1792962000007", "-1 951868799999"};
  const auto lines = run.lines();
  // Stops the test before the loop could read past the end of lines.
  ASSERT_GE(lines.size(), corpus.size()) << run.output;
  for (std::size_t i = 0; i < corpus.size(); ++i) {
    EXPECT_EQ(lines[i], corpus[i].key_order + "\t" + times[i]) << json::to_json(corpus[i].line);
  }
}

}  // namespace
