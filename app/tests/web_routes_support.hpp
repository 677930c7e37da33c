#pragma once
// Helpers of the route tests: a stand-in for the system actor that answers
// settings commands on the bus, and a JSON reader of answers.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "brivane/app/bus.hpp"
#include "brivane/config/actions.hpp"
#include "web_fixture.hpp"

namespace brivane::testing {

// Reads the bus on a thread of its own and records every settings command
// from "web"; `answer` may give the outcome to send back at once (from
// "system", with the command's request id).
class FakeSystem {
 public:
  using Outcome = brivane::bus::LocalEvent::ConfigOutcome;
  using Command = brivane::bus::LocalEvent::ConfigCommand;
  using Answer = std::function<std::optional<Outcome>(const Command&)>;

  FakeSystem(WebFixture& f, Answer answer = nullptr)
      : f_(f), rx_(f.web->bus.subscribe()), answer_(std::move(answer)), thread_([this] { run(); }) {}
  ~FakeSystem() {
    stop_ = true;
    thread_.join();
  }
  FakeSystem(const FakeSystem&) = delete;
  FakeSystem& operator=(const FakeSystem&) = delete;

  std::vector<Command> commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return commands_.size();
  }
  // Waits until `n` commands were seen; the last of them.
  Command wait_for(std::size_t n) const {
    EXPECT_TRUE(WebFixture::wait_until([&] { return count() >= n; }));
    std::lock_guard lock(mutex_);
    return commands_.size() >= n ? commands_[n - 1] : Command{std::nullopt, brivane::config::action::Remove{}};
  }

  // Sends an outcome for the request id from "system".
  void answer(std::optional<std::string> request_id, Outcome outcome) const {
    outcome.request_id = std::move(request_id);
    f_.web->bus.put(std::make_shared<const brivane::bus::BusMsg>(
        brivane::bus::BusMsg::local("system", brivane::bus::LocalEvent(std::move(outcome)))));
  }

 private:
  void run() {
    while (!stop_) {
      auto r = rx_.recv_for(std::chrono::milliseconds(5));
      if (r.status == brivane::bus::QueueRead::Status::Closed) return;
      if (r.status != brivane::bus::QueueRead::Status::Msg) continue;
      const auto* local = r.msg->as_local();
      if (!local || local->card != "web") continue;
      const auto* command = local->event.get_if<Command>();
      if (!command) continue;
      std::optional<Outcome> outcome;
      if (answer_) outcome = answer_(*command);
      {
        std::lock_guard lock(mutex_);
        commands_.push_back(*command);
      }
      if (outcome) answer(command->request_id, std::move(*outcome));
    }
  }

  WebFixture& f_;
  brivane::bus::QueueReceiver rx_;
  Answer answer_;
  mutable std::mutex mutex_;
  std::vector<Command> commands_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

inline nlohmann::json json_of(const WebFixture::ClientResponse& res) {
  return nlohmann::json::parse(res.body(), nullptr, false);
}

inline const std::map<std::string, std::string> kJsonHeaders{{"Content-Type", "application/json"}};

}  // namespace brivane::testing
