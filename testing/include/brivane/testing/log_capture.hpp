#pragma once
// Captures what one log target writes while the capture lives, as lines of
// "<level> <message>" (for example "warning failed to read x: y").

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include "skelder/log.hpp"

namespace brivane::testing {

// A logger's sink list is not guarded against a thread that logs while it
// changes, so each captured logger gets one distributing sink, once, and the
// captures come and go inside it under its own lock.
class LogCapture {
 public:
  explicit LogCapture(std::string_view target) : logger_(skelder::log::get(target)) {
    sink_ = std::make_shared<Sink>();
    hub_ = hub_of(logger_);
    hub_->add_sink(sink_);
    level_ = logger_->level();
    logger_->set_level(spdlog::level::trace);
  }
  ~LogCapture() {
    hub_->remove_sink(sink_);
    logger_->set_level(level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->captured;
  }
  // Whether some line contains the text.
  bool contains(std::string_view text) const {
    for (const auto& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  void clear() {
    std::lock_guard lock(sink_->lines_mutex);
    sink_->captured.clear();
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex lines_mutex;
    std::vector<std::string> captured;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::string line(spdlog::level::to_string_view(msg.level).data(),
                       spdlog::level::to_string_view(msg.level).size());
      line.push_back(' ');
      line.append(msg.payload.data(), msg.payload.size());
      std::lock_guard lock(lines_mutex);
      captured.push_back(std::move(line));
    }
    void flush_() override {}
  };

  using Hub = spdlog::sinks::dist_sink_mt;

  static std::shared_ptr<Hub> hub_of(const std::shared_ptr<spdlog::logger>& logger) {
    static std::mutex mutex;
    static std::map<const spdlog::logger*, std::shared_ptr<Hub>> hubs;
    std::lock_guard lock(mutex);
    auto& hub = hubs[logger.get()];
    if (!hub) {
      hub = std::make_shared<Hub>();
      hub->set_level(spdlog::level::trace);
      logger->sinks().push_back(hub);
    }
    return hub;
  }

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Hub> hub_;
  std::shared_ptr<Sink> sink_;
  spdlog::level::level_enum level_;
};

}  // namespace brivane::testing
