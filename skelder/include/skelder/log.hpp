#pragma once
// Leveled logging with one logger per target (a module path such as
// "brivane" or "skelder::driver"), filtered by `target=level` directives.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace skelder::log {

// The environment variable that holds the directives.
inline constexpr const char* kFilterVariable = "BRIVANE_LOG";
// Used when the variable is not set.
inline constexpr std::string_view kDefaultFilter = "info,websocket=warn";

struct Directive {
  std::string target;  // empty: every target
  spdlog::level::level_enum level;
};

// Parses "target=level,level,...". Directives that do not parse are skipped
// and reported in `rejected`.
std::vector<Directive> parse_filter(std::string_view text, std::vector<std::string>* rejected = nullptr);

// The level a target gets: the directive with the longest target that equals
// it or is a `::`-separated prefix of it; without one, off.
spdlog::level::level_enum level_for(const std::vector<Directive>& filter, std::string_view target);

// Installs the filter, from the environment when set, else the default, and
// re-levels the loggers made so far. Returns the directives it rejected.
std::vector<std::string> init();
// Installs the given filter text (tests, tools).
std::vector<std::string> set_filter(std::string_view text);

// The logger of a target, made on first use.
std::shared_ptr<spdlog::logger> get(std::string_view target);

// Whether a target logs at the level.
bool enabled(std::string_view target, spdlog::level::level_enum level);

}  // namespace skelder::log
