#pragma once
// The bus message envelope: a body of one of the message kinds, and the id
// of the actor that sent it. On the wire a message is one JSON object:
// `kind`, `from`, then the body's own members.

#include <array>
#include <compare>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "skelder/error.hpp"
#include "skelder/kinds.hpp"

namespace skelder::message {

using json::Value;

// The kinds whose latest message is kept as the sender's state, in the order
// in which state keys compare.
enum class StateKind : std::uint8_t { BusActor, GolferProfile, GolferTurn, PracticeBlock, GameRound, GameScores, GameBall };

std::string_view to_text(StateKind k);
// The state kind whose text equals `text` exactly.
std::optional<StateKind> state_kind_from(std::string_view text);

// One state of one actor: the kind, the sender, and the record id for the
// keyed kinds (golfer profiles, practice blocks).
struct StateKey {
  StateKind kind = StateKind::BusActor;
  std::string actor;
  std::optional<std::string> id;

  bool operator==(const StateKey&) const = default;
  std::strong_ordering operator<=>(const StateKey&) const = default;
};

// The withdrawal of one state of the sender.
struct StateRemoval {
  StateKind kind = StateKind::BusActor;
  std::optional<std::string> id;
  bool operator==(const StateRemoval&) const = default;
};

// A message of a kind this system does not read: the kind text and every
// other member, kept whole (ordered by key).
struct UnknownBody {
  std::string kind;
  Value fields = Value::object();

  // The kind begins with "x.".
  bool is_extension() const;
  bool operator==(const UnknownBody&) const = default;
};

using BodyVariant =
    std::variant<kinds::BusActor, kinds::BusSync, kinds::BusReply, kinds::BusAlert, kinds::ShotTrigger, kinds::ShotLaunch,
                 kinds::ShotClub, kinds::ShotImpact, kinds::ShotFlight, kinds::ShotFinished, types::RawFrame,
                 kinds::GolferProfile, kinds::GolferTurn, kinds::GolferSelect, kinds::PracticeBlock,
                 kinds::PracticeNewBlock, kinds::GameRound, kinds::GameScores, kinds::GameBall, kinds::GameStroke,
                 kinds::GameAim, StateRemoval, UnknownBody>;

// The number of kinds read into payload records.
inline constexpr std::size_t kKnownKinds = 21;

// Kind texts of the payload variants, in variant order.
inline constexpr std::array<std::string_view, kKnownKinds> kKindTexts{
    "bus.actor",      "bus.sync",      "bus.reply",     "bus.alert",          "shot.trigger", "shot.launch",
    "shot.club",      "shot.impact",   "shot.flight",   "shot.finished",      "shot.raw",     "golfer.profile",
    "golfer.turn",    "golfer.select", "practice.block", "practice.new_block", "game.round",  "game.scores",
    "game.ball",      "game.stroke",   "game.aim"};

// Copying, moving, destroying and comparing a body are compiled once, in
// message.cpp, rather than in every unit that passes one along.
class SkpBody : public BodyVariant {
 public:
  using BodyVariant::BodyVariant;
  SkpBody() : BodyVariant(kinds::BusSync{}) {}
  SkpBody(const SkpBody&);
  SkpBody(SkpBody&&) noexcept;
  SkpBody& operator=(const SkpBody&);
  SkpBody& operator=(SkpBody&&) noexcept;
  ~SkpBody();

  friend bool operator==(const SkpBody& a, const SkpBody& b);

  // The kind text: fixed for the payload kinds, the state kind's text for a
  // withdrawal, the stored text for an unknown body.
  std::string_view kind() const;

  // The shot key of the six shot bodies that carry one (shot.trigger to
  // shot.finished, not shot.raw); none for any other body.
  const types::ShotKey* shot_key() const;

  const BodyVariant& variant() const { return *this; }
  BodyVariant& variant() { return *this; }

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(variant());
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&variant());
  }
};

struct SkpMessage {
  SkpBody body;
  std::string from;

  static SkpMessage make(std::string from, SkpBody body) { return SkpMessage{std::move(body), std::move(from)}; }

  std::string_view kind() const { return body.kind(); }
  // The state this message sets or withdraws, if any.
  std::optional<StateKey> state_key() const;

  // Reads a message from a parsed value; fails only for a non-object or a
  // missing or non-text `kind` or `from`.
  static json::Result<SkpMessage> from_value(const Value& v);
  static json::Result<SkpMessage> from_value(Value&& v);
  // Reads a message from JSON text.
  static std::expected<SkpMessage, error::SkpError> parse(std::string_view text);

  // Compact JSON text.
  std::expected<std::string, error::SkpError> to_json() const;
  // Writes the message as one object into a larger document.
  void write(json::Writer& w) const;

  bool operator==(const SkpMessage&) const = default;
};

}  // namespace skelder::message

namespace skelder::json {

// A message inside a larger document: a whole value is read first, then the
// message from it.
template <>
struct Codec<message::SkpMessage> {
  static Result<message::SkpMessage> read(const Value& v) { return message::SkpMessage::from_value(v); }
  static Result<message::SkpMessage> read(TextIn& in) { return read_text_via_value<Codec>(in); }
  static void write(Writer& w, const message::SkpMessage& m) { m.write(w); }
};

}  // namespace skelder::json
