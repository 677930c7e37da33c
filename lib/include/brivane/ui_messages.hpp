#pragma once
// The dashboard socket's messages: `UiMessage` from the hub to a dashboard
// (a snapshot, bus messages, stored shots and local events), `UiCommand`
// from a dashboard to the hub (bus commands and local commands). One JSON
// text frame per message.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "brivane/api.hpp"
#include "brivane/clips.hpp"
#include "brivane/codec_ext.hpp"
#include "brivane/config/camera_values.hpp"
#include "brivane/shot.hpp"
#include "brivane/status.hpp"
#include "brivane/tagged.hpp"
#include "skelder/codec.hpp"
#include "skelder/message.hpp"
#include "skelder/types.hpp"

namespace brivane::records {

using config::CameraPosition;
using skelder::message::SkpMessage;
using skelder::types::Severity;
using skelder::types::ShotKey;

// Actor id to card key.
using CardKeys = std::map<std::string, std::string>;

// The first message on a new socket.
struct UiSnapshot {
  std::string actor_id;  // the hub's own bus actor id
  CardKeys card_keys;    // for each of the hub's own actors
  std::vector<SkpMessage> states;  // every state message held for the bus
  std::map<std::string, ActorStatusResponse> cards;  // card key to status
  std::uint64_t config_generation = 0;  // configuration changes applied so far
  bool operator==(const UiSnapshot&) const = default;
};

// --- Local events -------------------------------------------------------------

// The card's new status and rows; a receiver applies them with
// ActorStatusResponse::apply_status.
struct CardStatusEvent {
  ActorStatus status = ActorStatus::Starting;
  StatusRows telemetry;
  bool operator==(const CardStatusEvent&) const = default;
};

// An alert from a card that is not a bus actor.
struct AlertEvent {
  Severity severity = Severity::Warn;
  std::string message;
  bool operator==(const AlertEvent&) const = default;
};

// A configuration change was applied. `request_id` names the dashboard
// request that asked for it; none for a change no request made.
struct ConfigOutcomeEvent {
  std::optional<std::string> request_id;
  std::vector<std::string> restarted;  // card keys
  std::vector<std::string> stopped;
  std::vector<std::string> started;
  std::uint64_t config_generation = 0;
  // Why the change was not applied: the settings could not be saved.
  std::optional<std::string> error;
  bool operator==(const ConfigOutcomeEvent&) const = default;
};

// The card key of every local actor, after a configuration change.
struct CardKeysEvent {
  CardKeys card_keys;
  bool operator==(const CardKeysEvent&) const = default;
};

// The shot history was deleted.
struct ClearShotHistoryEvent {
  bool operator==(const ClearShotHistoryEvent&) const = default;
};

// A camera (the enclosing UiLocal's card) finished a clip of these shots;
// the values mean what they mean in a ShotVideo entry.
struct ShotVideoEvent {
  std::vector<ShotKey> keys;
  CameraPosition position = CameraPosition::TargetLine;
  std::uint64_t duration_ms = 0;
  double fps = 0;  // written as null when not finite, read back as NaN
  std::int64_t trigger_offset_ms = 0;
  std::int64_t impact_offset_ms = 0;
  bool complete = false;
  std::uint32_t dropped = 0;
  bool operator==(const ShotVideoEvent&) const = default;
};

// The clips of these shots were deleted.
struct ShotVideoRemovedEvent {
  std::vector<ShotKey> keys;
  bool operator==(const ShotVideoRemovedEvent&) const = default;
};

// Body tracking of a clip of these shots is done, at this rotation.
struct ShotPoseEvent {
  std::vector<ShotKey> keys;
  std::uint16_t rotation = 0;  // clockwise degrees
  bool operator==(const ShotPoseEvent&) const = default;
};

// The swing analysis of a clip of these shots is done.
struct ShotSwingEvent {
  std::vector<ShotKey> keys;
  bool operator==(const ShotSwingEvent&) const = default;
};

// Written as {"kind": <name>, <the kind's keys>}; the kinds in code order.
using UiLocalEvent = std::variant<CardStatusEvent, AlertEvent, ConfigOutcomeEvent, CardKeysEvent, ClearShotHistoryEvent,
                                  ShotVideoEvent, ShotVideoRemovedEvent, ShotPoseEvent, ShotSwingEvent>;

// The `kind` text of an event.
std::string_view kind_of(const UiLocalEvent& event);

// A local event of one card.
struct UiLocal {
  std::string card;  // card key
  UiLocalEvent event;
  bool operator==(const UiLocal&) const = default;
};

// Hub to dashboard: {"snapshot"|"skp"|"local"|"shot": body}.
using UiMessage = std::variant<UiSnapshot, SkpMessage, UiLocal, ShotData>;

// --- Dashboard commands -------------------------------------------------------

// Delete the shot history.
struct ClearHistoryCommand {
  bool operator==(const ClearHistoryCommand&) const = default;
};

// Set the Shots tab's default view.
struct GroupingCommand {
  ShotGrouping mode = ShotGrouping::None;
  bool operator==(const GroupingCommand&) const = default;
};

// Written as {"cmd": <name>, <the command's keys>}.
using UiLocalCommand = std::variant<ClearHistoryCommand, GroupingCommand>;

// Dashboard to hub: {"skp"|"local": body}. The dashboard sends the bus
// commands `golfer.select` and `practice.new_block` as `skp`.
using UiCommand = std::variant<SkpMessage, UiLocalCommand>;

}  // namespace brivane::records

namespace brivane::codecs {

template <>
struct TagInfo<records::UiMessage> {
  static constexpr std::string_view name = "UiMessage";
  static constexpr std::array<std::string_view, 4> texts{"snapshot", "skp", "local", "shot"};
};

template <>
struct TagInfo<records::UiCommand> {
  static constexpr std::string_view name = "UiCommand";
  static constexpr std::array<std::string_view, 2> texts{"skp", "local"};
};

template <>
struct TagInfo<records::UiLocalEvent> {
  static constexpr std::string_view name = "UiLocalEvent";
  static constexpr std::string_view tag = "kind";
  static constexpr std::array<std::string_view, 9> texts{
      "card_status",        "alert",      "config_outcome", "card_keys", "clear_shot_history",
      "shot_video",         "shot_video_removed", "shot_pose", "shot_swing"};
};

template <>
struct TagInfo<records::UiLocalCommand> {
  static constexpr std::string_view name = "UiLocalCommand";
  static constexpr std::string_view tag = "cmd";
  static constexpr std::array<std::string_view, 2> texts{"clear_history", "grouping"};
};

}  // namespace brivane::codecs

namespace skelder::json {

template <>
struct Codec<brivane::records::UiMessage> : brivane::codecs::ExternallyTagged<brivane::records::UiMessage> {};
template <>
struct Codec<brivane::records::UiCommand> : brivane::codecs::ExternallyTagged<brivane::records::UiCommand> {};
template <>
struct Codec<brivane::records::UiLocalEvent> : brivane::codecs::InternallyTagged<brivane::records::UiLocalEvent> {};
template <>
struct Codec<brivane::records::UiLocalCommand> : brivane::codecs::InternallyTagged<brivane::records::UiLocalCommand> {};

template <>
struct RecordInfo<brivane::records::UiSnapshot> {
  using T = brivane::records::UiSnapshot;
  static constexpr std::string_view name = "UiSnapshot";
  static constexpr auto fields = field_list(
      field<Req, Always>("actor_id", &T::actor_id),
      field<Req, Always>("card_keys", &T::card_keys),
      field<Req, Always>("states", &T::states),
      field<Req, Always>("cards", &T::cards),
      field<Req, Always>("config_generation", &T::config_generation)
  );
};

template <>
struct RecordInfo<brivane::records::UiLocal> {
  using T = brivane::records::UiLocal;
  static constexpr std::string_view name = "UiLocal";
  static constexpr auto fields = field_list(
      field<Req, Always>("card", &T::card),
      field<Req, Always>("event", &T::event)
  );
};

template <>
struct RecordInfo<brivane::records::CardStatusEvent> {
  using T = brivane::records::CardStatusEvent;
  static constexpr std::string_view name = "CardStatusEvent";
  static constexpr auto fields = field_list(
      field<Req, Always>("status", &T::status),
      field<Req, Always>("telemetry", &T::telemetry)
  );
};

template <>
struct RecordInfo<brivane::records::AlertEvent> {
  using T = brivane::records::AlertEvent;
  static constexpr std::string_view name = "AlertEvent";
  static constexpr auto fields = field_list(
      field<Req, Always>("severity", &T::severity),
      field<Req, Always>("message", &T::message)
  );
};

template <>
struct RecordInfo<brivane::records::ConfigOutcomeEvent> {
  using T = brivane::records::ConfigOutcomeEvent;
  static constexpr std::string_view name = "ConfigOutcomeEvent";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("request_id", &T::request_id),
      field<Req, Always>("restarted", &T::restarted),
      field<Req, Always>("stopped", &T::stopped),
      field<Req, Always>("started", &T::started),
      field<Req, Always>("config_generation", &T::config_generation),
      field<Opt, OmitNone>("error", &T::error)
  );
};

template <>
struct RecordInfo<brivane::records::CardKeysEvent> {
  using T = brivane::records::CardKeysEvent;
  static constexpr std::string_view name = "CardKeysEvent";
  static constexpr auto fields = field_list(
      field<Req, Always>("card_keys", &T::card_keys)
  );
};

template <>
struct RecordInfo<brivane::records::ClearShotHistoryEvent> {
  static constexpr std::string_view name = "ClearShotHistoryEvent";
  static constexpr auto fields = field_list();
};

template <>
struct RecordInfo<brivane::records::ShotVideoEvent> {
  using T = brivane::records::ShotVideoEvent;
  static constexpr std::string_view name = "ShotVideoEvent";
  static constexpr auto fields = field_list(
      field<Req, Always>("keys", &T::keys),
      field<Req, Always>("position", &T::position),
      field<Req, Always>("duration_ms", &T::duration_ms),
      field<Req, Always, brivane::codecs::F64OrNan>("fps", &T::fps),
      field<Req, Always>("trigger_offset_ms", &T::trigger_offset_ms),
      field<Req, Always>("impact_offset_ms", &T::impact_offset_ms),
      field<Req, Always>("complete", &T::complete),
      field<Req, Always>("dropped", &T::dropped)
  );
};

template <>
struct RecordInfo<brivane::records::ShotVideoRemovedEvent> {
  using T = brivane::records::ShotVideoRemovedEvent;
  static constexpr std::string_view name = "ShotVideoRemovedEvent";
  static constexpr auto fields = field_list(
      field<Req, Always>("keys", &T::keys)
  );
};

template <>
struct RecordInfo<brivane::records::ShotPoseEvent> {
  using T = brivane::records::ShotPoseEvent;
  static constexpr std::string_view name = "ShotPoseEvent";
  static constexpr auto fields = field_list(
      field<Req, Always>("keys", &T::keys),
      field<Req, Always>("rotation", &T::rotation)
  );
};

template <>
struct RecordInfo<brivane::records::ShotSwingEvent> {
  using T = brivane::records::ShotSwingEvent;
  static constexpr std::string_view name = "ShotSwingEvent";
  static constexpr auto fields = field_list(
      field<Req, Always>("keys", &T::keys)
  );
};

template <>
struct RecordInfo<brivane::records::ClearHistoryCommand> {
  static constexpr std::string_view name = "ClearHistoryCommand";
  static constexpr auto fields = field_list();
};

template <>
struct RecordInfo<brivane::records::GroupingCommand> {
  using T = brivane::records::GroupingCommand;
  static constexpr std::string_view name = "GroupingCommand";
  static constexpr auto fields = field_list(
      field<Req, Always>("mode", &T::mode)
  );
};

}  // namespace skelder::json
