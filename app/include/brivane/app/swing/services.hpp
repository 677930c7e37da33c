#pragma once
// The hub's swing services between its own records and the swing analysis
// library: `write_report` analyses a tracked clip and writes its swing report
// beside it (body tracking calls it on its clip thread, one clip at a time),
// `grade_file` and `grade` grade a stored report for the grades route (any
// number of blocking workers at once, on the shared built-in norm table).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/config/camera_values.hpp"
#include "brivane/config/golfer.hpp"
#include "brivane/grades.hpp"
#include "brivane/cameras/pose/report.hpp"
#include "harlen/golf/body.hpp"
#include "harlen/pose/track.hpp"
#include "skelder/types.hpp"

namespace harlen::golf {
struct SwingReport;
struct Grade;
}  // namespace harlen::golf

namespace brivane::swing {

using harlen::golf::Handed;

// What body tracking hands over with a tracked clip.
struct SwingRequest {
  std::optional<std::uint64_t> impact_ns;  // the shot's impact on the clip's time base, when known
  std::optional<double> height_cm;         // the golfer's height, when known and valid
  bool mirrored = false;                   // the picture is a mirror image
  Handed hand = Handed::right;             // the hand the shot was hit with
  config::CameraPosition position = config::CameraPosition::GolferFront;
};

// What `write_report` did: the clip queue's own outcome of a report.
using cameras::pose::Failed;
using cameras::pose::NotAnalysed;
using cameras::pose::ReportOutcome;
using cameras::pose::Written;

// Analyses the clip's pose track and writes `<camera>.swing.json` beside the
// clip. Never throws: failures come back as `Failed`. Logs a warning when the
// swing looks like the other hand than the player's.
ReportOutcome write_report(std::string_view camera, const harlen::pose::track::PoseTrack& track,
                           const std::filesystem::path& clip, const SwingRequest& request);

// The guessed hand when the report guessed it with a confidence of at least
// 0.6 and it is not the player's; none otherwise.
std::optional<Handed> handed_mismatch(const harlen::golf::SwingReport& report, Handed player);

// What the grades route hands over. `facts` are the golfer's as the saved
// golfers hold them now.
struct GradesRequest {
  std::filesystem::path report;  // the swing report's file
  std::string shot_id;
  std::string camera;
  config::PlayerSection facts;
  skelder::types::Handedness hand = skelder::types::Handedness::Right;
  std::optional<skelder::types::Club> club;
};

// The club class a club is graded in: none for the putter and for no club.
std::optional<records::ClubClass> club_class(std::optional<skelder::types::Club> club);

// Reads the request's report and grades it; none (logged at debug level)
// when the report cannot be read.
std::optional<records::BodyGrades> grade_file(const GradesRequest& request);

// Grades a report against the built-in norm table for the request's club,
// sex and height; `request.report` is not read.
records::BodyGrades grade(const harlen::golf::SwingReport& report, const GradesRequest& request);

// One grade in the form the grades answer carries.
records::MetricGrade metric_grade(const harlen::golf::Grade& grade);

}  // namespace brivane::swing
