#pragma once
// The device session runner: the one loop that runs every launch-monitor and
// simulator card on its card's own thread, written once over a driver type D
// and a hooks type H.
//
// It builds the driver from the card's section, connects with back-off,
// steps the connected session while it keeps draining the bus, hands driver
// events to the card's sink, shows the card's status rows, takes live
// settings changes, closes the session and reconnects, and withdraws the
// card's announcement when it is stopped. A driver problem never ends the
// thread: it becomes the card's "error" row and a warning line; an
// exception escaping the loop is caught and shown as "the device driver
// failed; press Reconnect".
//
// Log lines go to the target "brivane::actors::driver" and begin with the
// card key and ": ".

#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brivane/app/actors/driver/clock.hpp"
#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/actors/driver/host.hpp"
#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/driver/sink.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/state.hpp"
#include "skelder/config.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/log.hpp"
#include "skelder/message.hpp"

namespace brivane::actors::driver {

// The slot through which a changed section reaches a running card: at most
// one section waits; a newer one replaces it. Shared with the DriverActor.
template <class Section>
using UpdateSlot = skelder::driver::util::Live<std::optional<Section>>;

// The runner's fixed times.
inline constexpr std::chrono::seconds kBackoffInitial{1};
inline constexpr std::chrono::seconds kBackoffMax{15};
inline constexpr std::chrono::milliseconds kIdleSlice{100};
inline constexpr std::chrono::milliseconds kIdleStepPause{5};

// The "error" row of a card whose loop failed.
inline constexpr std::string_view kDriverFailed = "the device driver failed; press Reconnect";

template <class D, class H>
class Run {
 public:
  using K = Kind<D>;
  using Section = typename K::Section;
  using SharedPart = Shared<Section, H>;
  using Cell = BorrowCell<SharedPart>;
  using HostT = Host<D, H>;
  using Session = typename D::Session;
  using Error = typename D::Error;
  using Rows = std::map<std::string, std::string>;

  // The run of one card: the actor's stop flag and update slot, a copy of
  // the section, the kind's hooks, and the clock (the system's by default).
  Run(skelder::driver::util::Stop stop, UpdateSlot<Section> update, Section section, H hooks,
      std::shared_ptr<Clock> clock = nullptr)
      : stop_(std::move(stop)),
        update_(std::move(update)),
        shared_(SharedPart{std::move(section), {}, std::move(hooks)}),
        clock_(clock ? std::move(clock) : system_clock()) {}

  Run(Run&&) = default;

  // The body of the card's thread: returns once the runner has stopped.
  static void run(Run self, std::shared_ptr<state::SystemState> state, bus::BusSender bus, bus::BusReceiver rx) {
    self.run_all(std::move(state), std::move(bus), std::move(rx));
  }

 private:
  struct SessionEnd {
    bool stopped = false;
    std::optional<Error> error;
  };

  static auto log() { return skelder::log::get(kLogTarget); }

  void run_all(std::shared_ptr<state::SystemState> state, bus::BusSender bus, bus::BusReceiver rx) {
    const std::string card = bus.card();
    rx.only(card_reads<H>(), card_wakes<H>());
    // A shot it takes (a simulator output's) is never lost to other traffic.
    rx.keep(card_reads<H>() & bus::kShotMessages);

    // Held until the very end, after the host and the sink are gone.
    std::optional<state::FixedModeGuard> guard;
    if constexpr (K::held_mode.has_value()) {
      if (bus.skp_id()) guard.emplace(state->set_fixed_mode(*bus.skp_id(), *K::held_mode));
    }

    skelder::driver::events::HostFlags flags;
    flags.set_wants_raw(true);
    flags.set_min_level(min_level());

    auto status = std::make_shared<StatusCell>(records::ActorStatus::Starting);
    auto announced = std::make_shared<AnnouncedCell>();
    const auto info = [&] {
      auto part = shared_.borrow();
      return K::info(part->section);
    }();
    {
      Sink sink(bus, card, info, K::device_source, state, status, announced, K::battery_row);
      HostT host{
          .actions = {},
          .card = card,
          .hub_id = state->brivane_id(),
          .synced = Synced{bus, announced},
          .status = status,
          .rx = std::move(rx),
          .state = state,
          .stop = stop_,
          .hints = hints_of(state->session().turn()),
          .start_hints = std::nullopt,
          .clock = clock_,
      };

      sink.publish_actor();

      std::optional<std::string> failure;
      try {
        run_with(host, sink, flags);
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "no message";
      }
      host.batch.end();

      if (failure) {
        log()->error("{}: the device driver failed: {}", card, *failure);
        Rows rows = sink.ended_rows();
        rows["error"] = std::string(kDriverFailed);
        {
          auto part = shared_.borrow();
          sink.session_ended(*part);
        }
        sink.status(records::ActorStatus::Disconnected, std::move(rows));
        // The announcement stays: the card shows the failure until it is
        // reconnected or restarted.
      } else if (host.seen_stop()) {
        announced->withdraw(bus);
      }
    }
  }

  // The card's life from building the driver to the stop.
  void run_with(HostT& host, Sink& sink, const skelder::driver::events::HostFlags& flags) {
    const std::string& card = sink.card();
    EventHandler<Section, H> handler{sink, shared_, host.batch};
    skelder::driver::events::Events events(handler, flags);

    auto made = [&] {
      auto part = shared_.borrow();
      return D::make(K::driver_settings(part->section));
    }();
    if (!made) {
      const std::string text = made.error().to_string();
      log()->warn("{}: settings not usable, not started: {}", card, text);
      Rows rows = sink.start_rows();
      rows["error"] = text;
      sink.status(records::ActorStatus::Disconnected, std::move(rows));
      while (host.idle(kIdleSlice, shared_)) take_update(sink, nullptr);
      return;
    }
    D& driver = *made;

    skelder::driver::util::Backoff backoff(kBackoffInitial, kBackoffMax);
    sink.status(records::ActorStatus::Starting, sink.start_rows());
    std::uint64_t failures = 0;

    for (;;) {
      // One connect attempt.
      if (host.seen_stop()) break;
      take_update(sink, &driver);
      host.actions.clear();
      sink.set_device_status(skelder::driver::events::DeviceStatus::not_armed());
      sink.reset_raw();
      host.start_hints = host.hints;

      std::optional<Error> error;
      std::optional<std::chrono::nanoseconds> uptime;
      auto connected = reported(host, [&] {
        Connecting<D, H> connecting(host, shared_);
        skelder::driver::ConnectCtx ctx(stop_, events, connecting);
        return driver.connect(ctx);
      });
      if (!connected) {
        if (host.seen_stop()) break;
        sink.connect_failed(connected.error().to_string());
        ++failures;
        error.emplace(std::move(connected.error()));
      } else {
        const Instant started = clock_->now();
        Session& session = connected->session;
        {
          auto part = shared_.borrow();
          sink.connected(connected->identity, *part);
          part->pending.clear();
          HookCtx<Section> ctx{part->section, host.state, sink.sender(), part->pending, sink.card_status()};
          part->hooks.session_started(ctx);
        }
        skelder::driver::TurnHints given = host.start_hints.value_or(skelder::driver::TurnHints{});
        host.start_hints.reset();

        SessionEnd end = step_loop(host, sink, driver, events, session, given);

        {
          auto part = shared_.borrow();
          part->hooks.session_ended();
        }
        reported(host, [&] { session.close(events); });
        if (end.stopped || host.seen_stop()) break;
        {
          auto part = shared_.borrow();
          sink.status(records::ActorStatus::Reconnecting, sink.ended_rows());
          sink.session_ended(*part);
        }
        uptime = clock_->now() - started;
        failures = 0;
        error = std::move(end.error);
      }

      // Retry.
      const std::string text = error->to_string();
      const skelder::driver::RetryInfo<Error> info{clock_->now(), uptime, *error, failures};
      const auto delay = reported(host, [&] { return driver.retry_delay(info, backoff, events); });
      if (!delay) {
        log()->warn("{}: giving up: {}", card, text);
        sink.status(records::ActorStatus::Disconnected, Rows{{"error", text}});
        while (host.idle(kIdleSlice, shared_)) take_update(sink, &driver);
        return;
      }
      if (!wait_for(host, sink, driver, *delay)) break;
    }

    // Stopped.
    Rows rows = sink.ended_rows();
    {
      auto part = shared_.borrow();
      sink.session_ended(*part);
    }
    sink.end_connect_error(rows);
    sink.status(records::ActorStatus::Disconnected, std::move(rows));
  }

  // Steps a connected session until it fails or the run is stopped.
  SessionEnd step_loop(HostT& host, Sink& sink, D& driver, skelder::driver::events::Events& events,
                       Session& session, skelder::driver::TurnHints& given) {
    for (;;) {
      {
        auto part = shared_.borrow();
        host.drain(*part);
      }
      if (host.seen_stop()) return SessionEnd{true, std::nullopt};
      take_update(sink, &driver);
      const Instant now = clock_->now();
      std::vector<Inbound> taken;
      {
        auto part = shared_.borrow();
        taken = std::exchange(part->pending, {});
      }

      sink.set_turn_mode(host.hints.mode);
      // Each of these calls may wait (on a socket, a device); what it
      // reported wakes its readers before it returns or at its return.
      if (host.hints != given) {
        given = host.hints;
        if (auto done = reported(host, [&] { return K::give_hints(session, given, events); }); !done) {
          return SessionEnd{false, std::move(done.error())};
        }
      }
      for (const auto& message : taken) {
        if (auto done = reported(host, [&] { return give_bus(session, message, events); }); !done) {
          return SessionEnd{false, std::move(done.error())};
        }
      }
      while (!host.actions.empty()) {
        auto action = std::move(host.actions.front());
        host.actions.pop_front();
        if (auto done = reported(host, [&] { return session.action(action, events); }); !done) {
          return SessionEnd{false, std::move(done.error())};
        }
      }
      auto activity = reported(host, [&] { return session.step(now, events); });
      if (!activity) return SessionEnd{false, std::move(activity.error())};
      sink.prune_shots();
      if (*activity == skelder::driver::Activity::Idle) host.pause_for_work(kIdleStepPause, shared_);
    }
  }

  // Hands the session a bus message, with its origin when the session
  // takes one.
  static auto give_bus(Session& session, const Inbound& message, skelder::driver::events::Events& events) {
    if constexpr (requires { session.bus(message, std::string_view(message.origin), events); }) {
      return session.bus(message, std::string_view(message.origin), events);
    } else {
      return session.bus(message, events);
    }
  }

  // Calls into the driver; a shot the call reported only in part wakes its
  // readers when the call returns, whatever it returns. A call of a kind
  // whose calls never wait is one batch from its start.
  template <class F>
  static decltype(auto) reported(HostT& host, F&& call) {
    struct EndBatch {
      WakeBatch& batch;
      ~EndBatch() { batch.end(); }
    } end{host.batch};
    if constexpr (!K::calls_wait) host.batch.open();
    return std::forward<F>(call)();
  }

  // Waits out a retry delay in slices of at most 100 ms, taking settings
  // changes after each; false when stopped meanwhile.
  bool wait_for(HostT& host, Sink& sink, D& driver, std::chrono::nanoseconds delay) {
    const Instant deadline = clock_->now() + delay;
    for (;;) {
      const Instant now = clock_->now();
      const std::chrono::nanoseconds left = deadline > now ? deadline - now : std::chrono::nanoseconds::zero();
      const bool last = left <= kIdleSlice;
      if (!host.idle(last ? left : std::chrono::nanoseconds(kIdleSlice), shared_)) return false;
      take_update(sink, &driver);
      if (last) return true;
    }
  }

  // Takes a section waiting in the update slot: a changed driver setting
  // goes to the driver (when there is one), the section replaces the
  // current one and the card is announced again when that changed it.
  void take_update(Sink& sink, D* driver) {
    auto next = update_.update([](std::optional<Section>& slot) { return std::exchange(slot, std::nullopt); });
    if (!next) return;
    auto part = shared_.borrow();
    if (driver != nullptr) {
      auto now_settings = K::driver_settings(part->section);
      auto new_settings = K::driver_settings(*next);
      if (!(now_settings == new_settings)) driver->apply_config(new_settings);
    }
    part->section = std::move(*next);
    sink.publish_actor();
  }

  skelder::driver::util::Stop stop_;
  UpdateSlot<Section> update_;
  Cell shared_;
  std::shared_ptr<Clock> clock_;
};

}  // namespace brivane::actors::driver
