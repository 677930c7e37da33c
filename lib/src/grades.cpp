/*
 * Finds grades and references by linear scan. The pointers lead into the searched vectors, so they
 * last only while those stay unchanged; null means no match.
 */
#include "brivane/grades.hpp"

namespace brivane::records {

namespace {

const MetricGrade* first_of(const std::vector<MetricGrade>& list, std::string_view id, std::string_view position) {
  for (const auto& g : list) {
    if (g.id == id && g.position == position) return &g;
  }
  return nullptr;
}

}  // namespace

const MetricGrade* ReferenceGrades::grade(std::string_view id, std::string_view position) const {
  // An entry in grades wins over one in tempo with the same id and position.
  if (const auto* g = first_of(grades, id, position)) return g;
  return first_of(tempo, id, position);
}

const ReferenceGrades* BodyGrades::reference(ReferenceKind kind) const {
  for (const auto& r : references) {
    if (r.reference == kind) return &r;
  }
  return nullptr;
}

}  // namespace brivane::records
