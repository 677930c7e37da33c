/*
 * Keeps one spdlog logger per target name and sets its level from a comma-separated filter text.
 * The filter, the loggers and their shared stderr sink live in a single registry, whose mutex is
 * held while loggers are looked up, created or given new levels. `get` creates a logger on first
 * use under the current filter, and `set_filter` also updates the loggers already handed out, so
 * either order of calls ends in the same levels.
 */
#include "skelder/log.hpp"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <algorithm>

#include <spdlog/sinks/stdout_color_sinks.h>

namespace skelder::log {

namespace {

struct Registry {
  std::mutex mu;
  std::vector<Directive> filter = parse_filter(kDefaultFilter);
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  spdlog::sink_ptr sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
};

// Built on the first call, which the language makes thread-safe; the mutex inside covers only
// later use.
Registry& registry() {
  static Registry r;
  return r;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view s) {
  static constexpr std::pair<std::string_view, spdlog::level::level_enum> levels[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug}, {"info", spdlog::level::info},
      {"warn", spdlog::level::warn},   {"error", spdlog::level::err},   {"off", spdlog::level::off},
  };
  for (const auto& [name, level] : levels) {
    // Only the input is lowercased, since the table is lowercase already: `WARN` matches `warn`.
    // Comparing sizes first keeps std::equal from reading past the shorter name.
    if (s.size() == name.size() && std::equal(s.begin(), s.end(), name.begin(), [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
        })) {
      return level;
    }
  }
  return std::nullopt;
}

std::shared_ptr<spdlog::logger> make_logger(Registry& r, std::string_view target) {
  auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sink);
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%-5l%$ %n: %v", spdlog::pattern_time_type::utc);
  logger->set_level(level_for(r.filter, target));
  logger->flush_on(spdlog::level::warn);
  return logger;
}

}  // namespace

std::vector<Directive> parse_filter(std::string_view text, std::vector<std::string>* rejected) {
  std::vector<Directive> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = trim(text.substr(0, comma));
    // The last item has no comma; `npos + 1` would wrap to 0 and yield the same item forever.
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(item)) {
        out.push_back({"", *level});
      } else if (!item.empty()) {
        // A bare target turns everything of it on.
        out.push_back({std::string(item), spdlog::level::trace});
      }
      continue;
    }
    const std::string_view target = trim(item.substr(0, eq));
    const auto level = parse_level(trim(item.substr(eq + 1)));
    if (!level || target.empty()) {
      if (rejected) rejected->emplace_back(item);
      continue;
    }
    out.push_back({std::string(target), *level});
  }
  return out;
}

// The longest matching target wins, and between equal ones the later. With
// `info,a=warn,a::b=debug`, `a::b::c` gets debug, `a::x` gets warn and `ab` gets info, because a
// prefix must end at `::`. With no match the level is off.
spdlog::level::level_enum level_for(const std::vector<Directive>& filter, std::string_view target) {
  spdlog::level::level_enum level = spdlog::level::off;
  std::size_t best = 0;
  bool found = false;
  for (const auto& d : filter) {
    const bool matches = d.target.empty() || target == d.target ||
                         (target.starts_with(d.target) && target.substr(d.target.size()).starts_with("::"));
    if (!matches) continue;
    if (!found || d.target.size() >= best) {
      best = d.target.size();
      level = d.level;
      found = true;
    }
  }
  return level;
}

// Rejected items are returned to the caller while the remaining ones still take effect. Parsing is
// done before the lock is taken.
std::vector<std::string> set_filter(std::string_view text) {
  std::vector<std::string> rejected;
  auto filter = parse_filter(text, &rejected);
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.filter = std::move(filter);
  for (auto& [target, logger] : r.loggers) logger->set_level(level_for(r.filter, target));
  return rejected;
}

std::vector<std::string> init() {
  const char* env = std::getenv(kFilterVariable);
  return set_filter(env ? std::string_view(env) : kDefaultFilter);
}

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  auto logger = make_logger(r, target);
  r.loggers.emplace(std::string(target), logger);
  return logger;
}

bool enabled(std::string_view target, spdlog::level::level_enum level) { return get(target)->should_log(level); }

}  // namespace skelder::log
