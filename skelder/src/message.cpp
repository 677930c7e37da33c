/*
 * Reads bus messages from JSON text or from a parsed value, and writes them back as JSON. `parse`
 * first tries a one-pass text reader; when that gives none, it builds a value tree and goes
 * through `read_message`, which also supplies the errors. Known kinds are dispatched by number: a
 * kind's place in `kKindTexts`, its alternative in the body variant and its entry in both reader
 * tables must agree. A payload that does not read as its known kind is kept as an unknown body
 * instead of being refused.
 */
#include "skelder/message.hpp"

#include <type_traits>

namespace skelder::message {

namespace {

// The order must follow the values of StateKind: `to_text` indexes this array with the enum, and
// `state_kind_from` casts an index back to it.
constexpr std::array<std::string_view, 7> kStateTexts{"bus.actor",  "golfer.profile", "golfer.turn", "practice.block",
                                                      "game.round", "game.scores",    "game.ball"};

// Reads the payload of variant I from the message object.
template <std::size_t I>
json::Result<SkpBody> read_payload(const Value& obj) {
  using T = std::variant_alternative_t<I, BodyVariant>;
  T out{};
  if (auto r = json::Codec<T>::read_members(obj, out); !r) return std::unexpected(std::move(r.error()));
  return SkpBody(std::in_place_index<I>, std::move(out));
}

using PayloadReader = json::Result<SkpBody> (*)(const Value&);

// Turns an index known only at run time into the matching compile-time variant alternative, with
// one function pointer per known kind.
constexpr auto kReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<PayloadReader, kKnownKinds>{&read_payload<I>...};
}(std::make_index_sequence<kKnownKinds>{});

std::optional<std::size_t> known_kind(std::string_view kind) {
  for (std::size_t i = 0; i < kKnownKinds; ++i) {
    if (json::same_key(kKindTexts[i], kind)) return i;
  }
  return std::nullopt;
}

// Instantiated for a const lvalue and for an rvalue; only the latter may take the object apart.
// The errors raised here concern the envelope alone: not an object, or `kind` or `from` missing or
// not a string.
template <class Obj>
json::Result<SkpMessage> read_message(Obj&& v) {
  if (!v.is_object()) return std::unexpected(json::custom_error("an SKP message is a JSON object"));
  const auto kind_it = v.find("kind");
  if (kind_it == v.end() || !kind_it->is_string()) {
    return std::unexpected(json::custom_error("missing string field `kind`"));
  }
  const auto from_it = v.find("from");
  if (from_it == v.end() || !from_it->is_string()) {
    return std::unexpected(json::custom_error("missing string field `from`"));
  }
  std::string kind = kind_it->template get<std::string>();
  std::string from = from_it->template get<std::string>();

  // A withdrawal: `removed` is the boolean true and the kind is a state kind.
  if (const auto removed = v.find("removed"); removed != v.end() && removed->is_boolean() && removed->template get<bool>()) {
    // With any other kind, `removed` has no special meaning and reading goes on below. An `id`
    // that is not a string is ignored, which leaves the removal without an id.
    if (const auto sk = state_kind_from(kind)) {
      StateRemoval r{*sk, std::nullopt};
      if (const auto id = v.find("id"); id != v.end() && id->is_string()) r.id = id->template get<std::string>();
      return SkpMessage{SkpBody(std::move(r)), std::move(from)};
    }
  }

  // The payload records know neither `kind` nor `from`, so they read
  // straight from the message object; a failed read leaves it untouched.
  if (const auto idx = known_kind(kind)) {
    // The codec's error is dropped here: a known kind with a bad payload falls through and becomes
    // an UnknownBody that keeps its kind text and fields.
    if (auto body = kReaders[*idx](v)) return SkpMessage{std::move(*body), std::move(from)};
  }

  UnknownBody unknown{std::move(kind), Value::object()};
  // Both branches leave the same fields, without `kind` and `from`. An rvalue gives up its whole
  // object after two erasures, while a const value has its members copied one by one.
  if constexpr (std::is_rvalue_reference_v<Obj&&>) {
    v.erase("kind");
    v.erase("from");
    unknown.fields = std::move(v);
  } else {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it.key() != "kind" && it.key() != "from") unknown.fields.emplace(it.key(), it.value());
    }
  }
  return SkpMessage{SkpBody(std::move(unknown)), std::move(from)};
}

// --- Straight from text ------------------------------------------------------

// The common shape of a message, read in one pass over its text without a
// tree: an object whose first member is `kind` naming a known kind, then
// `from` and the payload's fields in any order. Anything else (another
// shape, a withdrawal, an unknown kind, a repeated key, a payload that does
// not read, bad text) gives none, and the message is read through a parsed
// value instead, which gives the same message and the same errors: a text
// this path reads is one the value path reads to the same message.

template <std::size_t I>
std::optional<SkpMessage> read_payload_text(json::TextIn& in, bool& first) {
  using T = std::variant_alternative_t<I, BodyVariant>;
  using C = json::Codec<T>;
  // A record with a field named like an envelope key reads that key from
  // the value path too; leave such records to it.
  static const bool envelope_clash = C::find("kind") != C::N || C::find("from") != C::N || C::find("removed") != C::N;
  if (envelope_clash) return std::nullopt;

  T out{};
  // The extra slot keeps the array non-empty even for a record without fields; only indices below
  // `C::N` are marked.
  std::array<bool, C::N + 1> seen{};
  std::optional<std::string> from;
  // Index after the last matched field, handed to `find_from` as its starting point for the next
  // key.
  std::size_t guess = 0;
  for (;;) {
    auto key = in.next_key_view(first);
    if (!key) return std::nullopt;
    if (!*key) break;
    const std::string_view k = **key;
    if (json::same_key(k, "from")) {
      if (from || in.peek() != '"') return std::nullopt;
      auto text = in.read_string();
      if (!text) return std::nullopt;
      from = std::move(*text);
      continue;
    }
    // Even `removed: false` is left to the value path, which alone decides whether a message is a
    // withdrawal.
    if (json::same_key(k, "kind") || json::same_key(k, "removed")) return std::nullopt;
    const std::size_t idx = C::find_from(k, guess);
    if (idx == C::N) {
      if (!in.skip_value()) return std::nullopt;
      continue;
    }
    guess = idx + 1;
    if (seen[idx]) return std::nullopt;
    seen[idx] = true;
    if (!C::read_field(idx, in, out)) return std::nullopt;
  }
  // Whether something is missing can be judged only once the object has closed, as `from` and the
  // fields may come in any order.
  if (!from || C::first_missing(seen) || !in.finish()) return std::nullopt;
  return SkpMessage{SkpBody(std::in_place_index<I>, std::move(out)), std::move(*from)};
}

using TextReader = std::optional<SkpMessage> (*)(json::TextIn&, bool&);

constexpr auto kTextReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<TextReader, kKnownKinds>{&read_payload_text<I>...};
}(std::make_index_sequence<kKnownKinds>{});

// `kind` has to come first because its value selects the reader for all that follows. A text
// starting with `from` is therefore read through the value path. `first` is passed on so that the
// chosen reader continues in the same object.
std::optional<SkpMessage> read_text(std::string_view text) {
  json::TextIn in(text);
  if (!in.begin_object()) return std::nullopt;
  bool first = true;
  auto key = in.next_key_view(first);
  if (!key || !*key || !json::same_key(**key, "kind") || in.peek() != '"') return std::nullopt;
  auto kind = in.read_string_view();
  if (!kind) return std::nullopt;
  const auto idx = known_kind(*kind);
  if (!idx) return std::nullopt;
  return kTextReaders[*idx](in, first);
}

}  // namespace

std::string_view to_text(StateKind k) { return kStateTexts[static_cast<std::size_t>(k)]; }

std::optional<StateKind> state_kind_from(std::string_view text) {
  for (std::size_t i = 0; i < kStateTexts.size(); ++i) {
    if (kStateTexts[i] == text) return static_cast<StateKind>(i);
  }
  return std::nullopt;
}

// The bare text `x.` counts as an extension; `x` and `X.a` do not.
bool UnknownBody::is_extension() const { return kind.size() >= 2 && kind.starts_with("x."); }

SkpBody::SkpBody(const SkpBody&) = default;
SkpBody::SkpBody(SkpBody&&) noexcept = default;
SkpBody& SkpBody::operator=(const SkpBody&) = default;
SkpBody& SkpBody::operator=(SkpBody&&) noexcept = default;
SkpBody::~SkpBody() = default;

bool operator==(const SkpBody& a, const SkpBody& b) { return a.variant() == b.variant(); }

// A removal reports the state kind it withdraws. For an unknown body the view points into the
// body's own string, so it must not outlive or span a change of that body.
std::string_view SkpBody::kind() const {
  const std::size_t i = index();
  if (i < kKnownKinds) return kKindTexts[i];
  if (const auto* r = std::get_if<StateRemoval>(this)) return to_text(r->kind);
  return std::get<UnknownBody>(*this).kind;
}

// The pointer refers into this body and is valid only while the body keeps its current
// alternative. Kinds without a shot give null.
const types::ShotKey* SkpBody::shot_key() const {
  return std::visit(
      [](const auto& b) -> const types::ShotKey* {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, kinds::ShotTrigger> || std::is_same_v<T, kinds::ShotLaunch> ||
                      std::is_same_v<T, kinds::ShotClub> || std::is_same_v<T, kinds::ShotImpact> ||
                      std::is_same_v<T, kinds::ShotFlight> || std::is_same_v<T, kinds::ShotFinished>) {
          return &b.key;
        } else {
          return nullptr;
        }
      },
      variant());
}

// The sender is part of the key, so equal states from two senders stay apart. A removal gives the
// same key as the state it withdraws: a golfer profile with id `7` and a `golfer.profile` removal
// with id `7`, both from `a`, both yield (GolferProfile, `a`, `7`). Bodies that are not state give
// none.
std::optional<StateKey> SkpMessage::state_key() const {
  return std::visit(
      [&](const auto& b) -> std::optional<StateKey> {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, kinds::BusActor>) {
          return StateKey{StateKind::BusActor, from, std::nullopt};
        } else if constexpr (std::is_same_v<T, kinds::GolferProfile>) {
          return StateKey{StateKind::GolferProfile, from, b.id.text()};
        } else if constexpr (std::is_same_v<T, kinds::GolferTurn>) {
          return StateKey{StateKind::GolferTurn, from, std::nullopt};
        } else if constexpr (std::is_same_v<T, kinds::PracticeBlock>) {
          return StateKey{StateKind::PracticeBlock, from, b.id};
        } else if constexpr (std::is_same_v<T, kinds::GameRound>) {
          return StateKey{StateKind::GameRound, from, std::nullopt};
        } else if constexpr (std::is_same_v<T, kinds::GameScores>) {
          return StateKey{StateKind::GameScores, from, std::nullopt};
        } else if constexpr (std::is_same_v<T, kinds::GameBall>) {
          return StateKey{StateKind::GameBall, from, std::nullopt};
        } else if constexpr (std::is_same_v<T, StateRemoval>) {
          return StateKey{b.kind, from, b.id};
        } else {
          return std::nullopt;
        }
      },
      body.variant());
}

json::Result<SkpMessage> SkpMessage::from_value(const Value& v) { return read_message(v); }

json::Result<SkpMessage> SkpMessage::from_value(Value&& v) { return read_message(std::move(v)); }

// A miss in `read_text` is no error in itself; the whole text is then read again from the start.
// The tree is moved onward so an unknown body can take its fields without copying.
std::expected<SkpMessage, error::SkpError> SkpMessage::parse(std::string_view text) {
  if (auto m = read_text(text)) return std::move(*m);
  auto v = json::parse(text);
  if (!v) return std::unexpected(error::SkpError::json(v.error().to_string()));
  auto m = from_value(std::move(*v));
  if (!m) return std::unexpected(error::SkpError::json(m.error().to_string()));
  return std::move(*m);
}

// Writing `kind` first is what lets `read_text` pick up the output again.
void SkpMessage::write(json::Writer& w) const {
  w.begin_object();
  w.key("kind");
  w.string(kind());
  w.key("from");
  w.string(from);
  std::visit(
      [&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, StateRemoval>) {
          if (b.id) {
            w.key("id");
            w.string(*b.id);
          }
          w.key("removed");
          w.boolean(true);
        } else if constexpr (std::is_same_v<T, UnknownBody>) {
          // Fields filled by `read_message` hold neither `kind` nor `from`, so those keys are not
          // written twice.
          for (auto it = b.fields.begin(); it != b.fields.end(); ++it) {
            w.key(it.key());
            w.value(it.value());
          }
        } else {
          json::Codec<T>::write_members(w, b);
        }
      },
      body.variant());
  w.end_object();
}

std::expected<std::string, error::SkpError> SkpMessage::to_json() const {
  json::Writer w;
  write(w);
  return std::move(w).str();
}

}  // namespace skelder::message
