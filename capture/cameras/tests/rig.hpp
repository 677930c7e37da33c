#pragma once
// A camera service over a settings document the test can change, a host
// with a settable turn, an event recorder that can be waited on, and the
// triggers a camera runner reads; body tracking whose tracked clips get no
// swing report.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "brivane/cameras/camera.hpp"
#include "brivane/cameras/cameras.hpp"
#include "brivane/cameras/pose/models.hpp"
#include "brivane/config/root.hpp"
#include "brivane/testing/files.hpp"

namespace brivane::cameras::testing {

// A report writer that analyses nothing.
inline WriteReport no_report() {
  return [](const pose::ReportRequest&) { return pose::ReportOutcome(pose::NotAnalysed{}); };
}

// Body tracking on a models folder that is never there and never filled.
struct TestBodyTracking : BodyTracking {
  TestBodyTracking()
      : BodyTracking(std::filesystem::temp_directory_path() / "brivane-cameras-no-models", pose::official_source(),
                     no_report()) {}
};

struct Doc {
  mutable std::mutex m;
  std::shared_ptr<const BrivaneConfig> doc = std::make_shared<const BrivaneConfig>();
  std::shared_ptr<const BrivaneConfig> get() const {
    std::lock_guard l(m);
    return doc;
  }
  void change(const std::function<void(BrivaneConfig&)>& f) {
    std::lock_guard l(m);
    auto next = std::make_shared<BrivaneConfig>(*doc);
    f(*next);
    doc = next;
  }
};

struct FixedHost final : Host {
  mutable std::mutex m;
  Turn t;
  Turn turn() const override {
    std::lock_guard l(m);
    return t;
  }
};

class Recorded {
 public:
  Events callback() {
    return [this](Event e) {
      {
        std::lock_guard l(m_);
        events_.push_back(std::move(e));
      }
      cv_.notify_all();
    };
  }
  // Waits until the predicate holds over the events (or a generous limit).
  bool wait(const std::function<bool(const std::vector<Event>&)>& pred, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, limit, [&] { return pred(events_); });
  }
  std::vector<Event> events() const {
    std::lock_guard l(m_);
    return events_;
  }
  template <class T>
  std::vector<T> all() const {
    std::vector<T> out;
    for (const auto& e : events())
      if (auto* p = std::get_if<T>(&e)) out.push_back(*p);
    return out;
  }
  template <class T>
  static std::size_t count(const std::vector<Event>& ev) {
    std::size_t n = 0;
    for (const auto& e : ev) n += std::holds_alternative<T>(e);
    return n;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

struct Rig {
  brivane::testing::TempDir dir{"cameras"};
  std::shared_ptr<Doc> doc = std::make_shared<Doc>();
  std::shared_ptr<FixedHost> host = std::make_shared<FixedHost>();
  std::shared_ptr<Cameras> service;

  explicit Rig(std::shared_ptr<BodyTracking> body = std::make_shared<TestBodyTracking>()) {
    doc->change([&](BrivaneConfig& c) { c.replay.clip_dir = (dir / "clips").string(); });
    service = Cameras::create(Settings([d = doc] { return d->get(); }), host, std::move(body),
                              [] { return std::expected<std::vector<harlen::camera::CameraInfo>, harlen::Error>{}; });
  }
};

// The actor's side: triggers queued by the test, closed on request.
struct Inputs {
  std::mutex m;
  std::deque<camera::Trigger> triggers;
  bool closed = false;
  camera::InputSource source() {
    return [this]() -> camera::Input {
      std::lock_guard l(m);
      if (!triggers.empty()) {
        auto t = triggers.front();
        triggers.pop_front();
        return t;
      }
      if (closed) return camera::Closed{};
      return camera::NothingYet{};
    };
  }
  void trigger(camera::Trigger t) {
    std::lock_guard l(m);
    triggers.push_back(std::move(t));
  }
  void close() {
    std::lock_guard l(m);
    closed = true;
  }
};

}  // namespace brivane::cameras::testing
