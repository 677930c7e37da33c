/*
 * Answers two requests about one camera's clip of a shot: one asks the cameras service to analyze
 * it, the other grades the stored swing report and returns the grades as JSON. Both copy what they
 * need out of the exchange first, then hand it with the remaining work to a shared helper that
 * runs on the blocking pool. A request refused before that point is answered directly and the
 * handler returns, so the work never starts for it.
 */
#include "brivane/app/actors/web/routes/analysis.hpp"

#include "brivane/app/actors/web/routes/blocking.hpp"
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brivane/app/actors/web/http/extract.hpp"
#include "brivane/app/actors/web/routes/replies.hpp"
#include "brivane/app/bus/camera.hpp"
#include "brivane/app/state/config.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/app/swing/services.hpp"
#include "brivane/cameras/cameras.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "skelder/codec.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::web::routes::analysis {

namespace {

constexpr std::string_view kLogTarget = "brivane::actors::web::routes::analysis";

// Returns an owned copy, which stays valid after the exchange is moved into the blocking work. A
// parameter the route does not have reads as an empty string.
std::string param(const http::Exchange& exchange, std::string_view name) {
  return std::string(exchange.param(name).value_or(std::string_view{}));
}

// The body is a one-field object, such as {"state":"queued"}.
http::Response state_answer(http::Status status, std::string_view word) {
  return http::json_text(status, nlohmann::json{{"state", word}}.dump());
}

// Used both when no report file is found and when grading gives nothing, so a client sees the same
// text for either.
std::string no_swing(std::string_view camera, std::string_view shot_id) {
  return "no swing analysis from '" + std::string(camera) + "' for shot '" + std::string(shot_id) + "'";
}

// Runs the work on the blocking pool (inline when the state has none) and
// answers what it gives; a failure of it answers 500 with its text.
template <class F>
void answer_blocking(const std::shared_ptr<WebState>& state, http::Exchange exchange, std::string_view what, F work) {
  // The job may run after this function has returned, so it owns its exchange and a string made
  // from the `what` view. It is mutable because the work changes its own captures: one caller
  // moves its events out, the other fills in the request.
  auto run = [exchange, what = std::string(what), work = std::move(work)]() mutable {
    std::string failure;
    try {
      // The work finishes before respond is called, so when it throws nothing has been answered
      // yet and the 500 below is the first answer.
      return exchange.respond(work());
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    skelder::log::get(kLogTarget)->warn("{}: {}", what, failure);
    exchange.respond(settings_error(http::Status::internal_server_error, failure));
  };
  on_blocking(*state, exchange, std::move(run));
}

}  // namespace

// Only the exact texts "1" and "true" count; an absent value, an empty one or "TRUE" does not
// force.
bool forced(const std::optional<std::string>& force) { return force == "1" || force == "true"; }

// Falls back to a default section in two cases: the clip names no golfer, or it names one the
// settings do not hold. Grading therefore goes on without personal facts instead of failing.
config::PlayerSection grading_facts(const config::BrivaneConfig& doc,
                                    const std::optional<skelder::types::GolferId>& golfer) {
  if (!golfer) return {};
  const auto* record = config::rules::golfer_of(doc, golfer->text());
  return record ? config::rules::facts(*record) : config::PlayerSection{};
}

void post_analyze_clip(std::shared_ptr<WebState> state, http::Exchange exchange) {
  const auto shot_id = param(exchange, "shot_id");
  const auto camera = param(exchange, "camera");
  std::optional<std::string> force;
  http::QueryReader query(exchange.query());
  query.optional("force", force);
  // The error is itself a finished response, so a query that cannot be read is answered before any
  // analysis is asked for.
  if (auto read = query.finish(); !read) return exchange.respond(std::move(read.error()));
  const bool is_forced = forced(force);

  // A forced run keeps the clip's analysis, here and in the shot history,
  // until its new pose track replaces it (`shot_pose`).
  auto events = bus::camera_raw(state->bus, camera);
  answer_blocking(state, std::move(exchange), "analyze",
                  [state, shot_id, camera, is_forced, events = std::move(events)]() mutable {
                    using cameras::Requested;
                    // Done answers 200 and Queued 202, so a client can tell a finished analysis
                    // from one still to come. NoClip leaves the switch for the 404 below, which
                    // also gives the lambda a return on every path.
                    switch (state->system->cameras()->request(shot_id, camera, is_forced, std::move(events))) {
                      case Requested::Done: return state_answer(http::Status::ok, "done");
                      case Requested::Queued: return state_answer(http::Status::accepted, "queued");
                      case Requested::Off:
                        return settings_error(http::Status::conflict, "body tracking is off");
                      case Requested::NoClip: break;
                    }
                    return settings_error(http::Status::not_found,
                                          "no clip from '" + camera + "' for shot '" + shot_id + "'");
                  });
}

void get_shot_grades(std::shared_ptr<WebState> state, http::Exchange exchange) {
  const auto shot_id = param(exchange, "shot_id");
  const auto camera = param(exchange, "camera");
  auto& cams = *state->system->cameras();
  // For the camera "front" only a file named "front.swing.json" passes the check below; any other
  // name is treated as no report.
  auto path = cams.clips().file(shot_id, camera, "swing.json");
  // The clip store names its files by the camera; a camera entry that would
  // name another folder is not read.
  if (path && path->filename() != std::filesystem::path(camera + ".swing.json")) path.reset();
  if (!path) return exchange.respond(settings_error(http::Status::not_found, no_swing(camera, shot_id)));

  swing::GradesRequest request;
  request.report = std::move(*path);
  request.shot_id = shot_id;
  request.camera = camera;
  // The newest stored shot of that id gives the club and the hand; a shot
  // no longer in the history is graded with no club and the right hand.
  state->shots.read([&](const ShotHistory& shots) {
    // Walks from the back, where the newest shots are, and returns at the first match, so an older
    // shot with the same id is not looked at.
    for (auto it = shots.rbegin(); it != shots.rend(); ++it) {
      if (it->key.shot_id != shot_id) continue;
      request.club = records::club_selected(it->data);
      // Overwritten only when the shot's turn data states a hand; otherwise the request keeps its
      // default.
      if (it->data.turn && it->data.turn->handedness) request.hand = *it->data.turn->handedness;
      return;
    }
  });

  answer_blocking(state, std::move(exchange), "grades",
                  [state, request = std::move(request)]() mutable {
                    auto& cameras = *state->system->cameras();
                    // Stays empty when the clip is gone or lists no shots. When it lists several,
                    // the first one's golfer is used.
                    std::optional<skelder::types::GolferId> golfer;
                    if (auto clip = cameras.clips().camera_clip(request.shot_id, request.camera);
                        clip && !clip->shots.empty()) {
                      golfer = clip->shots.front().golfer;
                    }
                    // The temporary snapshot lives to the end of this statement, long enough
                    // because grading_facts returns its result by value.
                    request.facts = grading_facts(*state->system->config().snapshot(), golfer);
                    auto grades = swing::grade_file(request);
                    if (!grades) {
                      return settings_error(http::Status::not_found, no_swing(request.camera, request.shot_id));
                    }
                    return http::json_text(http::Status::ok, skelder::json::to_json(*grades));
                  });
}

}  // namespace brivane::actors::web::routes::analysis
