#pragma once
// One camera's swing metrics table: a row per metric of its report, a
// column per swing position, each value coloured by its grade with the
// band's explanation as its tooltip.

#include <string_view>

#include "brivane/grades.hpp"
#include "brivane/swing.hpp"

namespace brivane::dashboard::cameras {

// The table `width` wide at the layout cursor; nothing when the report has
// no value at any shown position.
void swing_metrics(std::string_view camera, const records::SwingReportFile& report, bool imperial, float width,
                   const records::ReferenceGrades* grades, bool amateur);

}  // namespace brivane::dashboard::cameras
