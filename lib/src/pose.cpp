/*
 * Collects references to the entries not marked present; they must not outlive the files list.
 */
#include "brivane/pose.hpp"

namespace brivane::records {

std::vector<std::reference_wrapper<const ModelFile>> BodyTrackingModels::missing() const {
  std::vector<std::reference_wrapper<const ModelFile>> out;
  for (const auto& f : files) {
    if (!f.present) out.emplace_back(f);
  }
  return out;
}

}  // namespace brivane::records
