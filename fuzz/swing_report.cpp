// Any bytes as a swing report file: reading refuses them or gives a report
// whose written form reads back to the same text, and grading any report
// that reads (for every club class, with and without a height) never fails.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "brivane/app/swing/services.hpp"
#include "harlen/golf/report.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto report = harlen::golf::SwingReport::from_json(text);
  if (!report) return 0;
  auto written = report->to_json();
  if (!written) return 0;
  auto again = harlen::golf::SwingReport::from_json(*written);
  if (!again) std::abort();
  auto rewritten = again->to_json();
  if (!rewritten || *rewritten != *written) std::abort();

  brivane::swing::GradesRequest request;
  request.shot_id = "s1";
  request.camera = "camera.0";
  for (auto club : {skelder::types::Club::Driver, skelder::types::Club::Iron7, skelder::types::Club::SandWedge}) {
    request.club = club;
    request.facts.height = std::nullopt;
    (void)brivane::swing::grade(*report, request);
    request.facts.height = 180.0;
    request.facts.sex = skelder::types::Sex::Female;
    (void)brivane::swing::grade(*report, request);
  }
  (void)brivane::swing::handed_mismatch(*report, brivane::swing::Handed::left);
  return 0;
}
