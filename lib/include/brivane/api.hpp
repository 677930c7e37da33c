#pragma once
// The web API's record bodies: the status, practice-blocks, settings-save and
// auto-chip replies, the find-mat, grouping, auto-chip and new-block request
// bodies, and the Shots tab's default view.
//
// Each record has one JSON form, written by one side and read by the other.
// Maps are written in no fixed order of their keys.

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "brivane/config/golfer.hpp"
#include "brivane/status.hpp"
#include "skelder/codec.hpp"
#include "skelder/kinds.hpp"

namespace brivane::records {

using skelder::kinds::DeviceInfo;
using skelder::kinds::GolferTurn;
using skelder::kinds::PracticeBlock;
using skelder::types::GolferId;

// The default view of the Shots tab. It changes only the view: sets are
// assigned the same way in every view.
enum class ShotGrouping : std::uint8_t {
  None,    // the last shot only
  ByClub,  // a section per club, a golfer's sets of that club in a session combined
  BySet,   // a section per practice set
};

std::string_view to_text(ShotGrouping g);
std::ostream& operator<<(std::ostream& os, ShotGrouping g);

// One practice block as the blocks reply lists it: the block's latest
// `practice.block` payload, whose keys come first at the top level of the
// object, then the block's tallies.
struct BlockInfo : PracticeBlock {
  bool open = false;          // not closed yet
  std::uint32_t shots = 0;    // stored shots in the block
  std::optional<std::uint64_t> first_shot_at;  // trigger time of its first shot, ms since the epoch

  bool operator==(const BlockInfo&) const = default;
};

struct BlocksResponse {
  std::uint32_t session = 0;  // the current practice session
  std::vector<BlockInfo> blocks;  // in the block store's order
  bool operator==(const BlocksResponse&) const = default;
};

// One actor on the bus, from its latest `bus.actor`.
struct StatusActor {
  std::string name;
  std::vector<std::string> roles;
  std::vector<std::string> blockers;  // empty: ready
  std::optional<DeviceInfo> device;
  std::optional<std::string> card;  // card key when it is one of the hub's own cards
  bool operator==(const StatusActor&) const = default;
};

// The settings file could not be used at start; the hub runs on defaults.
struct ConfigLoadError {
  std::string path;
  std::string error;
  bool operator==(const ConfigLoadError&) const = default;
};

struct StatusResponse {
  std::map<std::string, ActorStatusResponse> cards;  // card key to status
  std::map<std::string, StatusActor> actors;         // actor id to actor, local and remote
  std::optional<GolferTurn> turn;                    // the hub's own current turn
  bool cameras_supported = false;
  bool trackball_supported = false;
  std::optional<std::string> clip_dir;
  std::optional<ConfigLoadError> config_error;
  bool operator==(const StatusResponse&) const = default;
};

struct PostSettingsResponse {
  std::vector<std::string> restarted;  // card keys stopped and made again
  std::vector<std::string> stopped;    // card keys removed or turned off
  std::vector<config::GolferRecord> golfers;  // as saved, for a save of the golfers only
  bool operator==(const PostSettingsResponse&) const = default;
};

// The card key under which auto-chip sends its shots.
inline constexpr std::string_view kAutoChipCard = "autochip";

// The auto-chip shot that was sent.
struct AutoChipResponse {
  std::string actor{kAutoChipCard};
  std::string shot_id;
  std::uint32_t shot_number = 0;
  double ball_speed_mph = 0;
  double launch_elevation = 0;  // degrees
  std::int32_t backspin_rpm = 0;
  bool operator==(const AutoChipResponse&) const = default;
};

// Request bodies.

// The putting monitor (by card key) that is to find its mat again.
struct FindMatRequest {
  std::string actor;
  bool operator==(const FindMatRequest&) const = default;
};

// Also the reply that echoes an applied change.
struct GroupingRequest {
  ShotGrouping mode = ShotGrouping::None;
  bool operator==(const GroupingRequest&) const = default;
};

// How far the chip is to go in total, carry and roll.
struct AutoChipRequest {
  std::uint32_t yards = 0;
  bool operator==(const AutoChipRequest&) const = default;
};

// An empty body: the golfer who is up, no new session.
struct NewBlockRequest {
  std::optional<GolferId> golfer;
  bool new_session = false;
  bool operator==(const NewBlockRequest&) const = default;
};

// Reads a request body as the web server does: the find-mat, grouping and
// auto-chip bodies with the path of each key tracked, the new-block body
// directly. Anything but white space after the object fails.
template <class T>
skelder::json::Result<T> read_request(std::string_view body) {
  if constexpr (std::is_same_v<T, NewBlockRequest>) {
    return skelder::json::from_text<T>(body);
  } else {
    static_assert(std::is_same_v<T, FindMatRequest> || std::is_same_v<T, GroupingRequest> ||
                  std::is_same_v<T, AutoChipRequest>);
    return skelder::json::from_text_tracked<T>(body);
  }
}

}  // namespace brivane::records

namespace skelder::json {

template <>
struct EnumInfo<brivane::records::ShotGrouping> {
  static constexpr std::string_view name = "ShotGrouping";
  static constexpr std::array<std::string_view, 3> texts{"none", "by_club", "by_set"};
};

// The block's own fields, as its payload record declares them, then the
// tallies.
template <>
struct RecordInfo<brivane::records::BlockInfo> {
  using T = brivane::records::BlockInfo;
  static constexpr std::string_view name = "BlockInfo";
  static constexpr auto fields = cat_fields(RecordInfo<kinds::PracticeBlock>::fields,
                                                field_list(
                                                    field<Req, Always>("open", &T::open),
                                                    field<Req, Always>("shots", &T::shots),
                                                    field<Opt, OmitNone>("first_shot_at", &T::first_shot_at)
                                                ));
};

template <>
struct RecordInfo<brivane::records::BlocksResponse> {
  using T = brivane::records::BlocksResponse;
  static constexpr std::string_view name = "BlocksResponse";
  static constexpr auto fields = field_list(
      field<Req, Always>("session", &T::session),
      field<Req, Always>("blocks", &T::blocks)
  );
};

template <>
struct RecordInfo<brivane::records::StatusActor> {
  using T = brivane::records::StatusActor;
  static constexpr std::string_view name = "StatusActor";
  static constexpr auto fields = field_list(
      field<Req, Always>("name", &T::name),
      field<Def, Always>("roles", &T::roles),
      field<Def, Always>("blockers", &T::blockers),
      field<Opt, OmitNone>("device", &T::device),
      field<Opt, OmitNone>("card", &T::card)
  );
};

template <>
struct RecordInfo<brivane::records::ConfigLoadError> {
  using T = brivane::records::ConfigLoadError;
  static constexpr std::string_view name = "ConfigLoadError";
  static constexpr auto fields = field_list(
      field<Req, Always>("path", &T::path),
      field<Req, Always>("error", &T::error)
  );
};

template <>
struct RecordInfo<brivane::records::StatusResponse> {
  using T = brivane::records::StatusResponse;
  static constexpr std::string_view name = "StatusResponse";
  static constexpr auto fields = field_list(
      field<Def, Always>("cards", &T::cards),
      field<Def, Always>("actors", &T::actors),
      field<Opt, OmitNone>("turn", &T::turn),
      field<Def, OmitDefault>("cameras_supported", &T::cameras_supported),
      field<Def, OmitDefault>("trackball_supported", &T::trackball_supported),
      field<Opt, OmitNone>("clip_dir", &T::clip_dir),
      field<Opt, OmitNone>("config_error", &T::config_error)
  );
};

template <>
struct RecordInfo<brivane::records::PostSettingsResponse> {
  using T = brivane::records::PostSettingsResponse;
  static constexpr std::string_view name = "PostSettingsResponse";
  static constexpr auto fields = field_list(
      field<Def, OmitEmpty>("restarted", &T::restarted),
      field<Def, OmitEmpty>("stopped", &T::stopped),
      field<Def, OmitEmpty>("golfers", &T::golfers)
  );
};

template <>
struct RecordInfo<brivane::records::AutoChipResponse> {
  using T = brivane::records::AutoChipResponse;
  static constexpr std::string_view name = "AutoChipResponse";
  static constexpr auto fields = field_list(
      field<Req, Always>("actor", &T::actor),
      field<Req, Always>("shot_id", &T::shot_id),
      field<Req, Always>("shot_number", &T::shot_number),
      field<Req, Always>("ball_speed_mph", &T::ball_speed_mph),
      field<Req, Always>("launch_elevation", &T::launch_elevation),
      field<Req, Always>("backspin_rpm", &T::backspin_rpm)
  );
};

template <>
struct RecordInfo<brivane::records::FindMatRequest> {
  using T = brivane::records::FindMatRequest;
  static constexpr std::string_view name = "FindMatRequest";
  static constexpr auto fields = field_list(
      field<Req, Always>("actor", &T::actor)
  );
};

template <>
struct RecordInfo<brivane::records::GroupingRequest> {
  using T = brivane::records::GroupingRequest;
  static constexpr std::string_view name = "GroupingRequest";
  static constexpr auto fields = field_list(
      field<Req, Always>("mode", &T::mode)
  );
};

template <>
struct RecordInfo<brivane::records::AutoChipRequest> {
  using T = brivane::records::AutoChipRequest;
  static constexpr std::string_view name = "AutoChipRequest";
  static constexpr auto fields = field_list(
      field<Req, Always>("yards", &T::yards)
  );
};

template <>
struct RecordInfo<brivane::records::NewBlockRequest> {
  using T = brivane::records::NewBlockRequest;
  static constexpr std::string_view name = "NewBlockRequest";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("golfer", &T::golfer),
      field<Def, Always>("new_session", &T::new_session)
  );
};

}  // namespace skelder::json
