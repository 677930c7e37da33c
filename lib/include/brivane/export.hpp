#pragma once
// The records of one shot-export line (schema 4) and the raw device frames
// kept around a shot.
//
// An export line is one compact JSON object per shot. The records are
// written only: what the hub reads back is the stored shot under `data`,
// through the stored shot's own reader.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "brivane/shot.hpp"
#include "skelder/codec.hpp"
#include "skelder/types.hpp"

namespace brivane::records {

using skelder::types::Club;
using skelder::types::Handedness;
using skelder::types::Mode;
using skelder::types::RawDir;

// The export format version that the line builder writes.
inline constexpr std::uint32_t kExportSchema = 4;

// Two lower-case hexadecimal digits per byte, in order, no separator.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// A time in milliseconds since the Unix epoch as RFC 3339 in UTC with exactly
// three digits of milliseconds: "2026-10-25T21:04:11.123Z". A time outside
// the years 0000 to 9999, which the form cannot write, is taken as the first
// or last millisecond of that range.
std::string utc_millis_text(std::int64_t unix_ms);

// A value already written as JSON by its own record writer, kept with its key
// order and inserted as it is. Made only from a value, so it always holds one
// complete JSON value; the default is the empty object.
class WrittenJson {
 public:
  WrittenJson() = default;

  template <class T>
  static WrittenJson of(const T& value) {
    WrittenJson w;
    w.text_ = skelder::json::to_json(value);
    return w;
  }

  const std::string& text() const { return text_; }
  bool operator==(const WrittenJson&) const = default;

 private:
  std::string text_ = "{}";
};

// One raw device frame.
struct RawRecord {
  std::int64_t t_ms = 0;  // from the shot's trigger; negative before it
  RawDir dir = RawDir::Rx;
  // The older per-frame description; the hub leaves these absent.
  std::optional<std::string> type;
  std::optional<std::string> src;
  std::optional<std::string> dst;
  std::optional<std::string> channel;
  std::optional<std::string> label;  // the driver's own name for the frame
  std::optional<std::string> hex;    // a binary payload, lower-case hexadecimal
  std::optional<std::string> text;   // a text payload

  // A binary frame: t_ms 0, `hex` the bytes (present even when empty).
  static RawRecord binary(RawDir dir, std::span<const std::uint8_t> bytes);
  // A text frame: t_ms 0, `text` the given text, taken over.
  static RawRecord textual(RawDir dir, std::string text);

  // The payload size in bytes: half the hex digits (rounded down) plus the
  // text's bytes.
  std::size_t payload_len() const;

  bool operator==(const RawRecord&) const = default;
};

// The raw frames captured for one shot.
struct ShotRaw {
  std::string transport;  // the driver's transport text: "flightscope-tcp", "square-ble", ...
  std::vector<RawRecord> frames;  // in arrival order
  std::uint32_t dropped = 0;      // frames over the per-shot cap
  std::optional<std::string> unavailable;  // why frames are missing

  bool operator==(const ShotRaw&) const = default;
};

// The device that produced a shot.
struct ExportDevice {
  std::string kind;  // the kind of device or source
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::optional<std::string> firmware;

  bool operator==(const ExportDevice&) const = default;
};

// The settings in effect for a shot.
struct ExportSettings {
  skelder::json::Value device;  // the device's settings section, as the line builder prepares it
  WrittenJson simulation;       // the simulation section in its JSON form
  std::optional<Mode> detection_mode;  // the turn's mode at the trigger
  std::optional<Handedness> handed;    // the turn's hand at the trigger

  bool operator==(const ExportSettings&) const = default;
};

// One line of the export.
struct ShotExport {
  std::uint32_t schema = kExportSchema;
  std::string brivane_version;
  std::string exported_at;  // utc_millis_text
  std::string time;         // when the shot's trigger reached the web layer, the same form
  std::string actor;        // card key, or a remote launch monitor's actor id
  std::string shot_id;
  std::uint32_t shot_number = 0;
  ExportDevice device;
  std::optional<std::string> golfer_id;
  std::optional<Club> club_selected;
  std::optional<std::string> block;
  ExportSettings settings;
  ShotData data;
  std::optional<ShotRaw> raw;

  bool operator==(const ShotExport&) const = default;
};

}  // namespace brivane::records

namespace skelder::json {

// Writes the held JSON text as one value. No reader: the export is written
// only.
struct WrittenJsonCodec {
  static void write(Writer& w, const brivane::records::WrittenJson& j) { w.raw(j.text()); }
};

template <>
struct RecordInfo<brivane::records::RawRecord> {
  using T = brivane::records::RawRecord;
  static constexpr std::string_view name = "RawRecord";
  static constexpr auto fields = field_list(
      field<Req, Always>("t_ms", &T::t_ms),
      field<Req, Always>("dir", &T::dir),
      field<Opt, OmitNone>("type", &T::type),
      field<Opt, OmitNone>("src", &T::src),
      field<Opt, OmitNone>("dst", &T::dst),
      field<Opt, OmitNone>("channel", &T::channel),
      field<Opt, OmitNone>("label", &T::label),
      field<Opt, OmitNone>("hex", &T::hex),
      field<Opt, OmitNone>("text", &T::text)
  );
};

template <>
struct RecordInfo<brivane::records::ShotRaw> {
  using T = brivane::records::ShotRaw;
  static constexpr std::string_view name = "ShotRaw";
  static constexpr auto fields = field_list(
      field<Req, Always>("transport", &T::transport),
      field<Def, OmitEmpty>("frames", &T::frames),
      field<Def, OmitDefault>("dropped", &T::dropped),
      field<Opt, OmitNone>("unavailable", &T::unavailable)
  );
};

template <>
struct RecordInfo<brivane::records::ExportDevice> {
  using T = brivane::records::ExportDevice;
  static constexpr std::string_view name = "ExportDevice";
  static constexpr auto fields = field_list(
      field<Req, Always>("kind", &T::kind),
      field<Opt, OmitNone>("manufacturer", &T::manufacturer),
      field<Opt, OmitNone>("model", &T::model),
      field<Opt, OmitNone>("firmware", &T::firmware)
  );
};

template <>
struct RecordInfo<brivane::records::ExportSettings> {
  using T = brivane::records::ExportSettings;
  static constexpr std::string_view name = "ExportSettings";
  static constexpr auto fields = field_list(
      field<Req, Always>("device", &T::device),
      field<Req, Always, WrittenJsonCodec>("simulation", &T::simulation),
      field<Opt, OmitNone>("detection_mode", &T::detection_mode),
      field<Opt, OmitNone>("handed", &T::handed)
  );
};

template <>
struct RecordInfo<brivane::records::ShotExport> {
  using T = brivane::records::ShotExport;
  static constexpr std::string_view name = "ShotExport";
  static constexpr auto fields = field_list(
      field<Req, Always>("schema", &T::schema),
      field<Req, Always>("brivane_version", &T::brivane_version),
      field<Req, Always>("exported_at", &T::exported_at),
      field<Req, Always>("time", &T::time),
      field<Req, Always>("actor", &T::actor),
      field<Req, Always>("shot_id", &T::shot_id),
      field<Req, Always>("shot_number", &T::shot_number),
      field<Req, Always>("device", &T::device),
      field<Opt, OmitNone>("golfer_id", &T::golfer_id),
      field<Opt, OmitNone>("club_selected", &T::club_selected),
      field<Opt, OmitNone>("block", &T::block),
      field<Req, Always>("settings", &T::settings),
      field<Req, Always>("data", &T::data),
      field<Opt, OmitNone>("raw", &T::raw)
  );
};

}  // namespace skelder::json
