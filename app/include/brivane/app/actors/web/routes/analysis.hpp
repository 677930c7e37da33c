#pragma once
// The analysis and grade routes of a shot's camera clip:
// POST /api/shots/{shot_id}/video/{camera}/analyze asks body tracking to
// track the camera's clip now (optionally again, with ?force=1 or
// ?force=true), GET /api/shots/{shot_id}/grades/{camera} grades the camera's
// swing report against the built-in norm bands.
//
// Both find the clip in the camera service's clip store, which outlives a
// restart of the hub; the shot history gives only the shot's club and hand
// (grades). A forced re-track keeps the clip's track and report until its
// new track replaces them. The file and tracking work runs on the blocking
// pool.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/app/actors/web/http/message.hpp"
#include "brivane/app/actors/web/state.hpp"
#include "skelder/golfer_id.hpp"

namespace brivane::config {
struct BrivaneConfig;
struct PlayerSection;
}  // namespace brivane::config

namespace brivane::actors::web::routes::analysis {

// Whether the analyze query's `force` asks for a forced re-track: exactly
// "1" or "true"; any other value, or none, does not.
bool forced(const std::optional<std::string>& force);

// The body facts grading reads of a golfer (sex and valid height) as the
// saved golfers hold them now; the defaults (male, no height) without an id
// or for an unknown golfer.
config::PlayerSection grading_facts(const config::BrivaneConfig& doc,
                                    const std::optional<skelder::types::GolferId>& golfer);

// POST /api/shots/{shot_id}/video/{camera}/analyze: 200 {"state":"done"},
// 202 {"state":"queued"}, 404 without a finished clip from the camera, 409
// while body tracking is off, 500 when the blocking work failed.
void post_analyze_clip(std::shared_ptr<WebState> state, http::Exchange exchange);

// GET /api/shots/{shot_id}/grades/{camera}: 200 with the `BodyGrades`, 404
// while there is no readable swing report, 500 when the blocking work failed.
void get_shot_grades(std::shared_ptr<WebState> state, http::Exchange exchange);

}  // namespace brivane::actors::web::routes::analysis
