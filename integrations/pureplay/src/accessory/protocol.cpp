/*
 * Turns the game's JSON messages into typed records and builds the JSON texts sent back. parse
 * reads the outer envelope, picks the record by its type and returns one Incoming; pair,
 * subscribe, state_get and command write the requests. The remaining functions translate the
 * game's names for clubs, hands, events and blockers. Nothing here keeps state between calls, so
 * the ids written into requests are what lets the session match the replies.
 */
#include "pureplay/accessory/protocol.hpp"

#include <utility>

#include "skelder/json.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::pureplay::accessory::protocol {

namespace json = skelder::json;
using skelder::types::Club;
using skelder::types::Handedness;

namespace {

struct ClubName {
  std::string_view name;
  Club club;
};

// The size must equal the number of rows. A larger one would add rows with an empty name, and club
// would then find a match for an empty string.
constexpr std::array<ClubName, 31> kClubNames{{
    {"Driver", Club::Driver},           {"Wood2", Club::Wood2},         {"Wood3", Club::Wood3},
    {"Wood4", Club::Wood4},             {"Wood5", Club::Wood5},         {"Wood6", Club::Wood6},
    {"Wood7", Club::Wood7},             {"Wood8", Club::Wood8},         {"Wood9", Club::Wood9},
    {"Hybrid2", Club::Hybrid2},         {"Hybrid3", Club::Hybrid3},     {"Hybrid4", Club::Hybrid4},
    {"Hybrid5", Club::Hybrid5},         {"Hybrid6", Club::Hybrid6},     {"Hybrid7", Club::Hybrid7},
    {"Hybrid8", Club::Hybrid8},         {"Hybrid9", Club::Hybrid9},     {"Iron1", Club::Iron1},
    {"Iron2", Club::Iron2},             {"Iron3", Club::Iron3},         {"Iron4", Club::Iron4},
    {"Iron5", Club::Iron5},             {"Iron6", Club::Iron6},         {"Iron7", Club::Iron7},
    {"Iron8", Club::Iron8},             {"Iron9", Club::Iron9},         {"PitchingWedge", Club::PitchingWedge},
    {"GapWedge", Club::GapWedge},       {"SandWedge", Club::SandWedge}, {"LobWedge", Club::LobWedge},
    {"Putter", Club::Putter},
}};

struct BlockerText {
  std::string_view code;
  std::string_view text;
};

// Codes not listed here still get a readable text from blocker_text. As with the clubs, the size
// must match the rows.
constexpr std::array<BlockerText, 6> kBlockers{{
    {"not_in_play", "no round in play"},
    {"interrupted", "interrupted"},
    {"not_your_turn", "not your turn"},
    {"shot_in_progress", "shot in progress"},
    {"awaiting_decision", "waiting on a ruling"},
    {"controls_disabled", "apps may not change aim and club"},
}};

template <class R>
std::expected<R, ParseError> record_of(std::optional<Value>& data) {
  // Moves the data out of the envelope, so it can be read once.
  return data_as<R>(std::move(data));
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Changes just the ASCII letters, whatever the locale. Bytes of multi-byte UTF-8 characters
    // lie outside this range and pass unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  // Equal lengths are also what makes b[i] valid in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::expected<Incoming, ParseError> parse(std::string_view text) {
  auto env = json::from_text<Envelope>(text);
  if (!env) return std::unexpected(ParseError{env.error().to_string()});
  // A lower-case copy is compared, while env->type keeps its spelling for the Other case below.
  const std::string type = ascii_lower(env->type);
  if (type == "hello") {
    auto r = record_of<Hello>(env->data);
    if (!r) return std::unexpected(std::move(r.error()));
    return Incoming(std::move(*r));
  }
  if (type == "event") {
    Event e;
    e.seq = env->seq;
    // Model::apply_event and Session compare names in lower case. A missing name becomes an empty
    // string, which none of them matches.
    e.name = env->event ? ascii_lower(*env->event) : std::string();
    e.request_id = id_text(env->request_id);
    e.data = env->data ? std::move(*env->data) : Value();
    return Incoming(std::move(e));
  }
  if (type == "paired") {
    auto r = record_of<Paired>(env->data);
    if (!r) return std::unexpected(std::move(r.error()));
    return Incoming(std::move(*r));
  }
  if (type == "response") {
    Response resp;
    resp.id = id_text(env->id);
    // A response that does not say ok is treated as a refusal.
    resp.ok = env->ok.value_or(false);
    resp.data = env->data ? std::move(*env->data) : Value();
    // A null error counts as none. An error object that cannot be read makes the whole message
    // fail.
    if (env->error && !env->error->is_null()) {
      auto err = json::Codec<ResponseError>::read(*env->error);
      if (!err) return std::unexpected(ParseError{err.error().to_string()});
      resp.error = std::move(*err);
    }
    return Incoming(std::move(resp));
  }
  if (type == "pairing.pending") {
    auto r = record_of<Pending>(env->data);
    if (!r) return std::unexpected(std::move(r.error()));
    return Incoming(PairingPending{*r});
  }
  // An unknown type is not an error, so a message type added by the game does not disturb the
  // session.
  return Incoming(Other{std::move(env->type)});
}

std::string pair(const std::optional<std::string>& token) {
  json::Writer w;
  w.begin_object();
  w.key("data");
  w.begin_object();
  w.key("client");
  w.string(kClientName);
  // The key is written in both cases, with null when there is no token yet. Session::send_pair
  // remembers which case it was, since refusals are handled differently.
  w.key("token");
  if (token) {
    w.string(*token);
  } else {
    w.null();
  }
  w.key("version");
  w.string(kClientVersion);
  w.end_object();
  w.key("id");
  w.string("pair-1");
  w.key("type");
  w.string("pair");
  w.end_object();
  return std::move(w).str();
}

std::string subscribe(const std::vector<std::string>& events) {
  json::Writer w;
  w.begin_object();
  w.key("data");
  w.begin_object();
  w.key("events");
  w.begin_array();
  for (const auto& e : events) w.string(e);
  w.end_array();
  w.key("snapshot");
  // Session::subscribing waits for a state.snapshot event before it follows the round, so this
  // must stay true.
  w.boolean(true);
  w.end_object();
  w.key("id");
  // Session::subscribing recognises a refusal by this exact id; change both together.
  w.string("sub-1");
  w.key("type");
  w.string("subscribe");
  w.end_object();
  return std::move(w).str();
}

std::string state_get(std::string_view id) {
  json::Writer w;
  w.begin_object();
  w.key("id");
  // StateGets supplies ids such as "s-3" and compares the reply's id with the one in flight.
  w.string(id);
  w.key("type");
  w.string("state.get");
  w.end_object();
  return std::move(w).str();
}

std::string command(std::string_view id, std::string_view name, std::int64_t player_id,
                    const std::optional<std::string>& club_id) {
  json::Writer w;
  w.begin_object();
  w.key("command");
  w.string(name);
  w.key("data");
  w.begin_object();
  // Without a club id the key is left out and not sent as null, so data then holds just playerId.
  if (club_id) {
    w.key("clubId");
    w.string(*club_id);
  }
  w.key("playerId");
  w.integer(player_id);
  w.end_object();
  w.key("id");
  w.string(id);
  w.key("type");
  w.string("command");
  w.end_object();
  return std::move(w).str();
}

std::vector<std::string> events_to_subscribe(const std::optional<Capabilities>& capabilities) {
  std::vector<std::string> out;
  // Missing capabilities or an empty list mean that the game did not say, and every followed event
  // is asked for. An empty result therefore means that a list was given and none of its names
  // matched.
  const bool all = !capabilities || capabilities->events.empty();
  for (const auto name : kFollowedEvents) {
    bool offered = all;
    if (!offered) {
      for (const auto& e : capabilities->events) {
        if (ascii_iequal(e, name)) {
          offered = true;
          break;
        }
      }
    }
    // The name is sent in our own spelling, even if the game's list writes it in other letter
    // case.
    if (offered) out.emplace_back(name);
  }
  return out;
}

std::optional<std::string> id_text(const std::optional<Value>& id) {
  if (!id || id->is_null()) return std::nullopt;
  // A string is returned without quotes and anything else as its JSON text, so the number 7 and
  // the string "7" give the same id.
  if (id->is_string()) return id->get<std::string>();
  json::Writer w;
  w.value(*id);
  return std::move(w).str();
}

std::string blocker_text(std::string_view code) {
  for (const auto& b : kBlockers) {
    if (b.code == code) return std::string(b.text);
  }
  // An unlisted code has its underscores replaced: "ball_moving" becomes "ball moving".
  std::string out(code);
  for (char& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

std::string blockers_text(const Readiness& readiness) {
  // Blockers are ignored when the shot is ready. Otherwise the texts are joined in the order
  // given, as in "not your turn, shot in progress".
  if (readiness.ready) return {};
  std::string out;
  for (const auto& b : readiness.blockers) {
    if (!out.empty()) out += ", ";
    out += blocker_text(b);
  }
  return out;
}

std::optional<Club> club(std::string_view name) {
  for (const auto& c : kClubNames) {
    // Letter case is ignored, so "iron7" finds Iron7. An unknown name gives an empty result, which
    // Model::sync treats as an unmapped club.
    if (ascii_iequal(c.name, name)) return c.club;
  }
  return std::nullopt;
}

std::optional<Handedness> hand(std::string_view code) {
  if (ascii_iequal(code, "rh")) return Handedness::Right;
  if (ascii_iequal(code, "lh")) return Handedness::Left;
  return std::nullopt;
}

std::string Paired::debug_string() const {
  std::string s = "Paired { token: ";
  // Shows whether there is a token but never its value, so the text can go into a log.
  s += token ? "Some(\"<redacted>\")" : "None";
  s += ", client_id: ";
  s += client_id ? "Some(" + skelder::textfmt::quoted(*client_id) + ")" : std::string("None");
  s += ", scopes: [";
  s += skelder::textfmt::join(scopes, ", ", skelder::textfmt::quoted);
  s += "] }";
  return s;
}

std::string ResponseError::debug_string() const {
  std::string s = "ResponseError { code: " + skelder::textfmt::quoted(code) + ", message: ";
  s += message ? "Some(" + skelder::textfmt::quoted(*message) + ")" : std::string("None");
  s += ", retry_after_ms: ";
  s += retry_after_ms ? "Some(" + std::to_string(*retry_after_ms) + ")" : std::string("None");
  s += ", blockers: [";
  s += skelder::textfmt::join(blockers, ", ", skelder::textfmt::quoted);
  s += "] }";
  return s;
}

}  // namespace brivane::pureplay::accessory::protocol
