#pragma once
// The flight model's log target.

#include <memory>
#include <string_view>

#include "brivane/app/sim/path.hpp"
#include "skelder/log.hpp"

namespace brivane::sim {

inline constexpr std::string_view kLogTarget = kSimLogTarget;

inline std::shared_ptr<spdlog::logger> log() { return skelder::log::get(kLogTarget); }

}  // namespace brivane::sim
