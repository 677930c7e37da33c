/*
 * Serves the settings document and saves posted ones, whole or for one scope. A save is turned
 * into a ConfigAction by scope_action, judged by check_save against one snapshot of the current
 * settings, and then sent over the bus; the callback turns the outcome into a reply. The version
 * in the ETag and If-Match headers ties a save to the settings it was made on. Refusals found
 * before sending are logged through the shared SettingsRefusals, under its mutex, so that a burst
 * of them doesn't flood the log.
 */
#include "brivane/app/actors/web/routes/settings.hpp"

#include "brivane/app/actors/web/routes/blocking.hpp"
#include <charconv>
#include <type_traits>
#include <utility>

#include "brivane/address.hpp"
#include "brivane/app/actors/web/http/budget.hpp"
#include "brivane/app/actors/web/http/extract.hpp"
#include "brivane/app/actors/web/http/server.hpp"
#include "brivane/app/actors/web/routes/config_command.hpp"
#include "brivane/app/state/config.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/config/impact_lead.hpp"
#include "brivane/config/routes.hpp"
#include "brivane/config/rules_checks.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/config/rules_ids.hpp"
#include "brivane/config/sections_common.hpp"
#include "skelder/codec.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::web::routes::settings {

namespace {

using config::BrivaneConfig;
using config::ConfigAction;
namespace action = config::action;

constexpr std::string_view kLogTarget = "brivane::actors::web";

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kLogTarget); }

std::string unknown_scope(std::string_view scope) {
  std::string text = "unknown scope '";
  text.append(scope).append("'");
  return text;
}

std::string card_name(std::string_view kind, std::string_view id) {
  std::string name(kind);
  name.append(".").append(id);
  return name;
}

// Calls `f(kind, map member)` for the section kind of that name; false when
// no kind has the name.
template <class F>
bool with_kind(std::string_view kind, F&& f) {
  // The comma drops the result of `f` and returns true. `f` is instantiated for every kind in this
  // list, as each member pointer may have its own type, so callers that suit one section type have
  // to choose it with `if constexpr`.
  if (kind == "webserver") return f(&BrivaneConfig::webserver), true;
  if (kind == "mevo") return f(&BrivaneConfig::mevo), true;
  if (kind == "r10") return f(&BrivaneConfig::r10), true;
  if (kind == "square") return f(&BrivaneConfig::square), true;
  if (kind == "exputt") return f(&BrivaneConfig::exputt), true;
  if (kind == "trackball") return f(&BrivaneConfig::trackball), true;
  if (kind == "mock_monitor") return f(&BrivaneConfig::mock_monitor), true;
  if (kind == "openconnect_server") return f(&BrivaneConfig::openconnect_server), true;
  if (kind == "openconnect_client") return f(&BrivaneConfig::openconnect_client), true;
  if (kind == "pureplay") return f(&BrivaneConfig::pureplay), true;
  if (kind == "pureplay_accessory") return f(&BrivaneConfig::pureplay_accessory), true;
  if (kind == "random_club") return f(&BrivaneConfig::random_club), true;
  if (kind == "camera") return f(&BrivaneConfig::camera), true;
  return false;
}

bool has_address(std::string_view kind) {
  return std::ranges::find(records::kAddressKinds, kind) != std::end(records::kAddressKinds);
}

// A card key split at its first dot.
std::optional<std::pair<std::string, std::string>> split_key(std::string_view key) {
  // Only the first dot splits: "camera.a.b" gives "camera" and "a.b". A text without a dot is no
  // card key.
  const auto dot = key.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::pair{std::string(key.substr(0, dot)), std::string(key.substr(dot + 1))};
}

Refusal refused(std::string message) { return Refusal{http::Status::bad_request, std::move(message)}; }

// The first rule that fails gives the message; the later ones are then not run.
std::optional<std::string> golfer_rules(const BrivaneConfig& doc) {
  if (auto e = config::rules::golfer_error(doc)) return e;
  if (auto e = config::rules::golfer_identity_error(doc)) return e;
  if (auto d = config::rules::duplicate_golfer_id(doc)) return d->to_string();
  return std::nullopt;
}

std::optional<std::string> camera_written_error(const std::string& id, const config::CameraSection& section) {
  // An empty name and one of nothing but whitespace both count as blank.
  const auto blank = section.camera.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
  if (blank) return "camera." + id + ": no camera picked";
  if (auto e = config::rules::video_mode_error(section.mode)) return "camera." + id + ": " + *e;
  return std::nullopt;
}

// The section id and the section of an upsert of one of these kinds.
template <class S>
constexpr bool is_upsert_of_lead_kind =
    std::is_same_v<S, action::UpsertMevo> || std::is_same_v<S, action::UpsertR10> ||
    std::is_same_v<S, action::UpsertSquare> || std::is_same_v<S, action::UpsertExPutt> ||
    std::is_same_v<S, action::UpsertMockMonitor> || std::is_same_v<S, action::UpsertOpenConnectServer> ||
    std::is_same_v<S, action::UpsertPureplayAccessory>;

// The upserts of the cards that run a driver: the devices and the
// simulator links, whose drivers refuse to start on settings that fail.
template <class S>
constexpr bool is_upsert_of_device =
    std::is_same_v<S, action::UpsertMevo> || std::is_same_v<S, action::UpsertR10> ||
    std::is_same_v<S, action::UpsertSquare> || std::is_same_v<S, action::UpsertExPutt> ||
    std::is_same_v<S, action::UpsertTrackball> || std::is_same_v<S, action::UpsertMockMonitor> ||
    std::is_same_v<S, action::UpsertOpenConnectServer> || std::is_same_v<S, action::UpsertOpenConnectClient> ||
    std::is_same_v<S, action::UpsertPureplay> || std::is_same_v<S, action::UpsertPureplayAccessory>;

// The kind name of an upsert's section type.
template <class A>
std::string_view upsert_kind() {
  // Has to agree with the names in with_kind, because current_section looks the kind up there. A
  // type outside this list gives an empty name; the callers ask only for types that
  // is_upsert_of_lead_kind or is_upsert_of_device lets through.
  if constexpr (std::is_same_v<A, action::UpsertMevo>) return "mevo";
  if constexpr (std::is_same_v<A, action::UpsertR10>) return "r10";
  if constexpr (std::is_same_v<A, action::UpsertSquare>) return "square";
  if constexpr (std::is_same_v<A, action::UpsertExPutt>) return "exputt";
  if constexpr (std::is_same_v<A, action::UpsertTrackball>) return "trackball";
  if constexpr (std::is_same_v<A, action::UpsertMockMonitor>) return "mock_monitor";
  if constexpr (std::is_same_v<A, action::UpsertOpenConnectServer>) return "openconnect_server";
  if constexpr (std::is_same_v<A, action::UpsertOpenConnectClient>) return "openconnect_client";
  if constexpr (std::is_same_v<A, action::UpsertPureplay>) return "pureplay";
  if constexpr (std::is_same_v<A, action::UpsertPureplayAccessory>) return "pureplay_accessory";
  return "";
}

// The names that written_part tries in turn. A kind that with_kind knows but this list lacks would
// have its upserts judged as an empty document, so their texts and counts would pass unchecked.
constexpr std::string_view kKinds[] = {"webserver", "mevo", "r10", "square", "exputt", "trackball", "mock_monitor",
                                       "openconnect_server", "openconnect_client", "pureplay", "pureplay_accessory",
                                       "random_club", "camera"};

// What the action writes, as a document holding only that: the texts to
// judge. None for an action that writes no text.
std::optional<BrivaneConfig> written_part(const ConfigAction& act) {
  // The branches are chosen by the type of the action at compile time. An action that fits none of
  // them, such as Remove, ends in the last branch and gives none.
  return std::visit(
      [](const auto& a) -> std::optional<BrivaneConfig> {
        using A = std::decay_t<decltype(a)>;
        BrivaneConfig part;
        if constexpr (std::is_same_v<A, action::ReplaceAll>) {
          return a.config;
        } else if constexpr (std::is_same_v<A, action::ReplaceGlobal>) {
          part.simulation = a.config.simulation;
          part.replay = a.config.replay;
          part.body_tracking = a.config.body_tracking;
          return part;
        } else if constexpr (std::is_same_v<A, action::SetBodyTracking>) {
          part.body_tracking = a.body_tracking;
          return part;
        } else if constexpr (std::is_same_v<A, action::SetGolfers>) {
          part.golfers = a.golfers;
          return part;
        } else if constexpr (requires { a.section; a.id; }) {
          using S = std::decay_t<decltype(a.section)>;
          // An upsert doesn't carry its kind, so the map is found by section type. An UpsertMevo
          // with id "a" gives a document whose mevo map holds "a", while the maps of other section
          // types are left as they were.
          for (const auto kind : kKinds) {
            with_kind(kind, [&](auto member) {
              using Map = std::remove_cvref_t<decltype(part.*member)>;
              if constexpr (std::is_same_v<typename Map::mapped_type, S>) (part.*member).insert_or_assign(a.id, a.section);
            });
          }
          return part;
        } else {
          return std::nullopt;
        }
      },
      act.variant());
}

// A count the save would take beyond its bound: the whole document
// posted, or what the action writes beside the cards in force.
std::optional<std::string> count_error(const ConfigAction& act, const BrivaneConfig& posted,
                                       const BrivaneConfig& current) {
  // A whole document replaces the current one and so is counted alone. Any other action is counted
  // together with the current cards, since those stay.
  if (std::holds_alternative<action::ReplaceAll>(act)) return config::rules::count_error(posted);
  if (const auto part = written_part(act)) return config::rules::count_error(*part, &current);
  return std::nullopt;
}

// The current section of the same kind and id as an upsert's, or null.
template <class S>
const S* current_section(const BrivaneConfig& current, std::string_view kind, const std::string& id) {
  // The result points into `current`, so it is valid only as long as that document is. Null means
  // that the card is new.
  const S* found = nullptr;
  with_kind(kind, [&](auto member) {
    using Map = std::remove_cvref_t<decltype(current.*member)>;
    // with_kind compiles this for each kind, and only maps of section type S can give an S
    // pointer.
    if constexpr (std::is_same_v<typename Map::mapped_type, S>) {
      const auto& map = current.*member;
      if (auto it = map.find(id); it != map.end()) found = &it->second;
    }
  });
  return found;
}

// Steps 3 to 12 of a save: the rules, against the current settings.
std::optional<std::string> rule_error(const ConfigAction& act, const BrivaneConfig& posted,
                                      const BrivaneConfig& current, const config::rules::ListenTest& listen) {
  // The web server: one, never removed.
  if (const auto* remove = std::get_if<action::Remove>(&act)) {
    // A key without a dot names no card and is let through here.
    const auto key = split_key(remove->card_key);
    if (key && key->first == "webserver") return "the web server can't be removed";
  }
  if (const auto* up = std::get_if<action::UpsertWebserver>(&act)) {
    // Editing the existing server is fine, and so is adding the first one. With "main" in force,
    // an upsert of "b" is refused, as it would make a second.
    if (!current.webserver.contains(up->id) && !current.webserver.empty()) {
      return "brivane runs one web server; edit the existing one";
    }
  }
  const bool replace_all = std::holds_alternative<action::ReplaceAll>(act);
  if (replace_all) {
    // A whole document removes a card by leaving it out, so each current server has to be in the
    // posted one.
    for (const auto& [id, section] : current.webserver) {
      if (!posted.webserver.contains(id)) return "the web server can't be removed";
    }
    // The posted document may have as many servers as are in force, or one if there are none. With
    // one in force, a post that keeps it and adds another has 2 > 1 and is refused.
    const auto most = current.webserver.empty() ? std::size_t{1} : current.webserver.size();
    if (posted.webserver.size() > most) return "brivane runs one web server; edit the existing one";
  }

  // Every text written within its limit.
  if (const auto part = written_part(act)) {
    // Only the texts that this action writes are judged, so a text already in force elsewhere
    // doesn't block an unrelated save.
    if (auto e = config::rules::long_text_error(*part)) return e;
  }

  // A web server moved only where it can listen and be found.
  if (replace_all) {
    // The section is checked against the current settings through the `listen` test, which
    // check_save passes in; the rule itself does not choose how listening is tried.
    for (const auto& [id, section] : posted.webserver) {
      if (auto e = config::rules::webserver_bind_error(id, section, current, listen)) return e;
    }
  }
  if (const auto* up = std::get_if<action::UpsertWebserver>(&act)) {
    if (auto e = config::rules::webserver_bind_error(up->id, up->section, current, listen)) return e;
  }

  // Global sections and golfers.
  if (replace_all || std::holds_alternative<action::ReplaceGlobal>(act)) {
    // These section errors don't name their section, so the prefix is added here: the client sees
    // "replay: ..." and knows where to look.
    if (auto e = posted.replay.error()) return "replay: " + *e;
    if (auto e = posted.body_tracking.error()) return "body_tracking: " + *e;
    if (auto e = posted.simulation.environment_error()) return "simulation: " + *e;
    if (auto e = golfer_rules(posted)) return e;
  }
  if (const auto* body = std::get_if<action::SetBodyTracking>(&act)) {
    if (auto e = body->body_tracking.error()) return "body_tracking: " + *e;
  }
  if (const auto* golfers = std::get_if<action::SetGolfers>(&act)) {
    // SetGolfers carries just the golfers, while golfer_rules takes a whole document; a default
    // one is the carrier.
    auto doc = BrivaneConfig::default_document();
    doc.golfers = golfers->golfers;
    if (auto e = golfer_rules(doc)) return e;
  }

  // Camera sections written.
  if (replace_all) {
    // This looks at the camera name and the video mode. The other camera values come further down,
    // after the impact leads, so a blank name is reported before those.
    for (const auto& [id, section] : posted.camera) {
      if (auto e = camera_written_error(id, section)) return e;
    }
  }
  if (const auto* cam = std::get_if<action::UpsertCamera>(&act)) {
    if (auto e = camera_written_error(cam->id, cam->section)) return e;
  }

  // Impact leads.
  if (replace_all) {
    if (auto e = config::rules::impact_lead_error(posted)) return e;
  }
  // For a single upsert the lead is checked under its card name, such as "mevo.a". Actions on
  // kinds outside is_upsert_of_lead_kind pass.
  if (auto e = std::visit(
          [](const auto& a) -> std::optional<std::string> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (is_upsert_of_lead_kind<A>) {
              return config::impact_lead::impact_lead_error(card_name(upsert_kind<A>(), a.id), a.section.impact_lead_s);
            } else {
              return std::nullopt;
            }
          },
          act)) {
    return e;
  }

  // Camera values.
  if (replace_all) {
    if (auto e = config::rules::camera_error(posted)) return e;
  }
  if (const auto* cam = std::get_if<action::UpsertCamera>(&act)) {
    if (auto e = cam->section.error("camera." + cam->id)) return e;
  }

  // Covers ReplaceAll and UpsertMevo by itself, so it needs no test of the action here.
  if (auto e = invalid_mevo_setting(act)) return e;

  // Driver settings.
  if (replace_all) {
    if (auto e = config::rules::changed_device_error(posted, current)) return e;
  }
  // The check gets the section in force beside the new one, or null for a new card. The visit is
  // needed because the section type differs from one upsert to the next.
  if (auto e = std::visit(
          [&](const auto& a) -> std::optional<std::string> {
            using A = std::decay_t<decltype(a)>;
            if constexpr (is_upsert_of_device<A>) {
              using S = std::decay_t<decltype(a.section)>;
              const auto kind = upsert_kind<A>();
              return config::changed_driver_error(a.section, current_section<S>(current, kind, a.id),
                                                  card_name(kind, a.id));
            } else {
              return std::nullopt;
            }
          },
          act)) {
    return e;
  }

  // An Open Connect server turned on only where it can listen.
  if (replace_all) {
    // Comes after the driver settings, so a section that fails those is refused before its address
    // is tried.
    for (const auto& [id, section] : posted.openconnect_server) {
      if (auto e = config::rules::openconnect_server_bind_error(id, section, current, listen)) return e;
    }
  }
  if (const auto* up = std::get_if<action::UpsertOpenConnectServer>(&act)) {
    if (auto e = config::rules::openconnect_server_bind_error(up->id, up->section, current, listen)) return e;
  }

  // Simulator routing.
  bool routes = false;
  // At most one of these tests can match, since an action holds one alternative; for the others
  // `routes` stays false.
  if (const auto* up = std::get_if<action::UpsertPureplay>(&act)) routes = up->section.routes_to_simulator(current);
  if (const auto* up = std::get_if<action::UpsertOpenConnectClient>(&act)) {
    routes = up->section.routes_to_simulator(current);
  }
  if (replace_all) {
    // keep_actor_ids_from changes the document it is given, so it works on a copy. The ids are
    // brought over from the current settings before the routes are worked out.
    auto copy = posted;
    config::rules::keep_actor_ids_from(copy, current);
    routes = !config::rules::simulator_routes(copy).empty();
  }
  if (routes) return "An output can't take shots from Pureplay";
  return std::nullopt;
}

// Step 1: the first address clash that the save brings, if any.
std::optional<std::string> clash_of(const BrivaneConfig& posted, const BrivaneConfig& current,
                                    const std::optional<std::string>& scope) {
  std::optional<BrivaneConfig> candidate;
  // Without a scope the whole posted document is the candidate. The three named scopes write no
  // cards, so they have no candidate and can bring no address clash.
  if (!scope) {
    candidate = posted;
  } else if (*scope != "global" && *scope != "body_tracking" && *scope != "golfers") {
    const auto key = split_key(state::canonical_id(*scope));
    // Kinds outside records::kAddressKinds are skipped.
    if (key && has_address(key->first)) {
      with_kind(key->first, [&](auto member) {
        const auto& map = posted.*member;
        // A card missing from the posted document is a removal, for which no clash is looked up.
        if (auto it = map.find(key->second); it != map.end()) {
          // The candidate is the current document with this one card replaced. Other cards that
          // differ in the posted document are ignored, because a scoped save doesn't write them.
          candidate = current;
          ((*candidate).*member).insert_or_assign(key->second, it->second);
        }
      });
    }
  }
  if (!candidate) return std::nullopt;
  const auto clashes = records::enable_clashes(*candidate, current);
  if (clashes.empty()) return std::nullopt;
  // One clash is enough to refuse the save, so the rest go unreported.
  return clashes.front().message();
}

}  // namespace

// Turns a posted document and its scope into the action that writes just that part. Without a
// scope everything is replaced; a scope is either one of three fixed names or a card key such as
// "mevo.a". The error text is for a scope without a dot or with a kind that with_kind doesn't
// know.
std::expected<ConfigAction, std::string> scope_action(const BrivaneConfig& posted,
                                                      const std::optional<std::string>& scope) {
  if (!scope) return action::ReplaceAll{posted};
  if (*scope == "global") return action::ReplaceGlobal{posted};
  if (*scope == "body_tracking") return action::SetBodyTracking{posted.body_tracking};
  if (*scope == "golfers") return action::SetGolfers{posted.golfers};
  // The key is made canonical before the split, so both the map lookup and a Remove use that form.
  const auto key_text = state::canonical_id(*scope);
  const auto key = split_key(key_text);
  if (!key) return std::unexpected(unknown_scope(*scope));
  std::optional<ConfigAction> made;
  const bool known = with_kind(key->first, [&](auto member) {
    const auto& map = posted.*member;
    using S = typename std::remove_cvref_t<decltype(map)>::mapped_type;
    if (auto it = map.find(key->second); it != map.end()) {
      made = action::Upsert<S>{key->second, it->second};
    } else {
      // The posted document is what the client wants, so a card it leaves out is to be removed.
      // Scope "mevo.a" with no "a" among the posted mevo cards gives Remove{"mevo.a"}, whether or
      // not such a card is in force.
      made = action::Remove{key_text};
    }
  });
  if (!known) return std::unexpected(unknown_scope(*scope));
  // `made` is set here: with_kind returned true, so it ran the callback, and both of its branches
  // assign.
  return std::move(*made);
}

std::optional<std::string> invalid_mevo_setting(const ConfigAction& act) {
  if (const auto* all = std::get_if<action::ReplaceAll>(&act)) {
    for (const auto& [id, section] : all->config.mevo) {
      if (auto e = config::devices::launch_only_spin_error(id, section)) return e;
    }
  }
  // Only the upserted section is judged; the mevo cards already in force are not looked at again.
  if (const auto* up = std::get_if<action::UpsertMevo>(&act)) {
    return config::devices::launch_only_spin_error(up->id, up->section);
  }
  return std::nullopt;
}

std::expected<ConfigAction, Refusal> check_save(state::SystemState& system, BrivaneConfig posted,
                                                const std::optional<std::string>& scope) {
  const auto refuse = [](Refusal refusal) { return std::unexpected(std::move(refusal)); };
  // One snapshot serves every check below, so they all judge the save against the same settings
  // even if another save is applied meanwhile.
  const auto current = system.config().snapshot();
  auto act = scope_action(posted, scope);
  if (!act) return std::unexpected(refused(std::move(act.error())));
  // Before any check whose cost grows with the counts.
  if (auto e = count_error(*act, posted, *current)) return refuse(refused(std::move(*e)));
  // Worked out before the rules but reported after them: a save that breaks a rule and also
  // clashes gets the rule's 400, not the clash's 409.
  auto clash = clash_of(posted, *current, scope);
  if (auto e = rule_error(*act, posted, *current, config::rules::listen_refusal)) return refuse(refused(std::move(*e)));
  if (clash) return refuse(Refusal{http::Status::conflict, std::move(*clash)});
  // Comes last, so that a refused save doesn't touch the file. If the backup is refused, the save
  // is too, with 500, and no action is sent.
  const auto backup = system.config().back_up_unusable_file();
  if (const auto* no = std::get_if<state::BackupRefused>(&backup)) {
    return refuse(Refusal{http::Status::internal_server_error, no->reason});
  }
  return std::move(*act);
}

// An ETag is a quoted string, so version 7 is sent as "7" with the quotes included.
std::string version_tag(std::uint64_t version) { return "\"" + std::to_string(version) + "\""; }

std::expected<std::optional<std::uint64_t>, std::string> if_match_version(std::optional<std::string_view> header) {
  // No version means that the save isn't tied to one. A missing header gives that, and so does "*"
  // below.
  if (!header) return std::nullopt;
  std::string_view text = *header;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text == "*") return std::nullopt;
  const auto refused = [&] {
    return std::unexpected("If-Match must be one settings version as GET /api/settings gives it in its ETag "
                           "(a number in double quotes), not '" + std::string(text.substr(0, 64)) + "'");
  };
  // The shortest valid text is two quotes around one digit, hence 3. A weak tag such as W/"7"
  // fails, as it starts with W.
  if (text.size() < 3 || text.front() != '"' || text.back() != '"') return refused();
  const auto digits = text.substr(1, text.size() - 2);
  std::uint64_t version = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), version);
  // The number has to fill the quotes: for "12a" from_chars stops at the a, so `end` falls short.
  // A value too large for 64 bits sets `ec`, and a minus sign is no digit for an unsigned type.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return refused();
  return version;
}

namespace {

// Reading a settings document holds several times its text until it is
// read (each value with its place in the text), so the documents read at
// once hold at most one body of the largest size of text between them: a
// post waits on its slow-work thread for its turn.
const http::ByteBudget& settings_texts_being_read() {
  // Shared by all posts as a function-local static. Its size is the server's largest body, so even
  // a body of that size can get its turn.
  static const http::ByteBudget budget(http::Limits{}.body_bytes);
  return budget;
}

// At most this many reasons are told a minute, in one run or in several.
constexpr std::size_t kToldReasons = 8;
constexpr auto kToldFor = std::chrono::minutes(1);

// Tells the run's count once it has ended; under the refusals' lock.
void end_refusals_if_quiet(SettingsRefusals& refusals, std::chrono::steady_clock::time_point now) {
  // Without a result there is nothing to tell at this time.
  const auto run = refusals.run.end_if_quiet(now);
  if (!run) return;
  logger()->warn("config update: {} save(s) refused until none came for 5 s, of {} reason(s); the most often ({}): {}",
                 run->count, run->sources, run->most_count, run->most);
}

// Has an alarm end the run of refusals once none came for its time (with
// no runtime, the next refusal ends it).
void watch_refusals(const std::shared_ptr<WebState>& state) {
  if (!state->executor) return;
  // The alarm holds a weak pointer, so a pending one doesn't keep the state alive; if the state is
  // gone when it fires, it does nothing.
  Alarm::start(state->executor, std::chrono::seconds(5), [weak = std::weak_ptr<WebState>(state)] {
    const auto state = weak.lock();
    if (!state) return;
    SettingsRefusals& refusals = state->settings_refusals;
    {
      const std::lock_guard lock(refusals.mutex);
      end_refusals_if_quiet(refusals, std::chrono::steady_clock::now());
      // Cleared under the lock together with the test of the run, so the next refusal sees that no
      // alarm is set and starts one.
      refusals.watched = refusals.run.going();
      if (!refusals.watched) return;
    }
    // The run still goes on, so another alarm is set. Called outside the scope of the lock.
    watch_refusals(state);
  });
}

// Logs a refused save as its run allows: the first of each reason, up to
// `kToldReasons` a minute; the rest are counted, and told with the run's
// count (a client that posts a burst of refused saves every few seconds
// thus writes a line for each burst, not one for each of its reasons).
void tell_refusal(const std::shared_ptr<WebState>& state, std::string_view reason) {
  SettingsRefusals& refusals = state->settings_refusals;
  bool watch = false;
  {
    const std::lock_guard lock(refusals.mutex);
    const auto now = std::chrono::steady_clock::now();
    // An old run is closed and its count told before this refusal is counted, or the refusal would
    // be added to a run that had already gone quiet.
    end_refusals_if_quiet(refusals, now);
    // The minute starts at the refusal that opens it, not at a clock minute. If it opened at 0 s,
    // a refusal at 59 s still shares its list of reasons, and one at 60 s empties the list and
    // opens a new minute.
    if (now - refusals.told_since >= kToldFor) {
      refusals.told.clear();
      refusals.told_since = now;
    }
    const bool begins = refusals.run.lose(reason, now);
    // The size is tested first, so once eight reasons are in the set a ninth is neither added nor
    // logged. The line above has counted it in the run all the same.
    if (refusals.told.size() < kToldReasons && refusals.told.emplace(reason).second) {
      logger()->warn("config update: {}, ignoring request{}", reason,
                     begins ? "; until none is refused for 5 s, refusals of a reason told already are counted" : "");
    }
    // Only the refusal that finds no watch going starts one. Without this, each refusal of a burst
    // would set an alarm of its own.
    watch = !std::exchange(refusals.watched, true);
  }
  if (watch) watch_refusals(state);
}

Refusal stale_refusal(const state::StaleSettings& stale) {
  // Carries the current version along, so that the reply can give it as the ETag.
  return Refusal{http::Status::conflict, stale.message(), stale.current};
}

// Checks the posted document and sends its action; on the blocking pool.
// With a version, a save made on other settings than those in effect is
// refused before any other check, and again by the system actor if the
// settings change before it applies the action.
void check_and_send(const std::shared_ptr<WebState>& state, BrivaneConfig posted, const std::optional<std::string>& scope,
                    std::optional<std::uint64_t> version, std::chrono::nanoseconds limit,
                    std::function<void(SaveResult)> done) {
  // A save without a version skips this test. With version 4 posted and 5 in effect it is refused
  // with 409 before the document is checked.
  if (const auto current = state->system->config().version(); version && *version != current) {
    const state::StaleSettings stale{*version, current};
    tell_refusal(state, stale.message());
    return done(std::unexpected(stale_refusal(stale)));
  }
  auto act = check_save(*state->system, std::move(posted), scope);
  if (!act) {
    tell_refusal(state, act.error().message);
    return done(std::unexpected(std::move(act.error())));
  }
  // Noted now, because the action is moved into the command and can't be asked later.
  const bool golfers = std::holds_alternative<action::SetGolfers>(*act);
  send_config_command_within(
      *state, std::move(*act), limit,
      [state, golfers, version, done = std::move(done)](std::optional<Outcome> outcome) {
        // This ends the wait, not the command: it is already on the bus, and nothing here takes it
        // back, so the settings may still change after the 504.
        if (!outcome) {
          logger()->warn("config update: timed out waiting for ConfigOutcome");
          return done(std::unexpected(Refusal{http::Status::gateway_timeout, "the settings were not applied in time"}));
        }
        // Looked at before `error`, so a stale save is answered with 409 and the newer version
        // rather than with 500.
        if (outcome->stale_against && version) {
          return done(std::unexpected(stale_refusal(state::StaleSettings{*version, *outcome->stale_against})));
        }
        if (outcome->error) return done(std::unexpected(Refusal{http::Status::internal_server_error, *outcome->error}));
        records::PostSettingsResponse reply;
        reply.restarted = std::move(outcome->restarted);
        reply.stopped = std::move(outcome->stopped);
        // Read back from the settings after the action was applied, so the client gets the golfers
        // in effect and not merely an echo of its post.
        if (golfers) reply.golfers = state->system->config().snapshot()->golfers;
        done(std::move(reply));
      },
      version);
}

}  // namespace

// Saves without a version, so a document made on older settings is not refused for that. The
// result comes through `done`, later and from another thread, or at once with 503 when the
// blocking pool takes no more work.
void save_settings(std::shared_ptr<WebState> state, BrivaneConfig posted, std::optional<std::string> scope,
                   std::chrono::nanoseconds limit, std::function<void(SaveResult)> done) {
  // A copy, because `done` moves into the work and the refusal below still needs a callback.
  auto busy = done;
  auto work = [state, posted = std::move(posted), scope = std::move(scope), limit,
               done = std::move(done)]() mutable {
    check_and_send(state, std::move(posted), scope, std::nullopt, limit, std::move(done));
  };
  // The checks copy documents and the backup touches the file system.
  if (!run_blocking(*state, std::move(work))) {
    busy(std::unexpected(Refusal{http::Status::service_unavailable, std::string(kBusyText)}));
  }
}

void get_settings(std::shared_ptr<WebState> state, http::Exchange exchange) {
  // Document and version are taken in one call. Read one after the other, a save in between could
  // pair an old document with a new version, and a later If-Match would then let that old copy
  // overwrite the newer settings.
  const auto settings = state->system->config().versioned();
  auto res = http::json_text(http::Status::ok, settings.doc->serialize_json());
  res.set(http::beast_http::field::etag, version_tag(settings.version));
  exchange.respond(std::move(res));
}

void post_settings(std::shared_ptr<WebState> state, http::Exchange exchange) {
  post_settings_within(std::move(state), std::move(exchange), kConfigLimit);
}

void post_settings_within(std::shared_ptr<WebState> state, http::Exchange exchange, std::chrono::nanoseconds limit) {
  SettingsQuery query;
  http::QueryReader reader(exchange.query());
  reader.optional("scope", query.scope);
  // A bad query is answered before the header or the body is looked at.
  if (auto read = reader.finish(); !read) return exchange.respond(std::move(read.error()));
  std::optional<std::string_view> if_match;
  if (const auto it = exchange.request().find(http::beast_http::field::if_match); it != exchange.request().end()) {
    // A view into the request's own header, used at once by if_match_version, which returns a
    // number and keeps no view.
    if_match = std::string_view(it->value().data(), it->value().size());
  }
  auto version = if_match_version(if_match);
  if (!version) {
    // A malformed header is logged like any other refusal, under the same limit on reasons.
    tell_refusal(state, version.error());
    return exchange.respond(settings_error(http::Status::bad_request, version.error()));
  }
  // Reading a body of up to the server's limit takes a while: off the
  // server's threads, like the checks.
  on_blocking(*state, exchange, [state, exchange, scope = std::move(query.scope), version = *version, limit]() mutable {
    // A body that is no JSON at all is refused with 400, one that is JSON
    // but no settings document with 422.
    auto posted = [&] {
      // `turn` lives until the lambda returns, so the budget is held while the body is parsed and
      // given back before the checks run. take() may block, which is why this is done on the pool.
      const auto turn = settings_texts_being_read().take(exchange.request().body().size());
      return http::read_json<BrivaneConfig>(exchange.request());
    }();
    if (!posted) return exchange.respond(std::move(posted.error()));
    // The callback keeps a copy of the exchange, since the answer may come after this work has
    // returned.
    check_and_send(state, std::move(*posted), scope, version, limit, [exchange](SaveResult result) {
      if (!result) {
        auto res = settings_error(result.error().status, result.error().message);
        // For a stale save the reply has the version in effect as its ETag, which the client can
        // compare with its own. Other refusals made here have no version and set no tag.
        if (const auto current = result.error().current_version) res.set(http::beast_http::field::etag, version_tag(*current));
        return exchange.respond(std::move(res));
      }
      exchange.respond(http::json_text(http::Status::ok, skelder::json::to_json(*result)));
    });
  });
}

}  // namespace brivane::actors::web::routes::settings
