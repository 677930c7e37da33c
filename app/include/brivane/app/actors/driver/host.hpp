#pragma once
// What the device session runner offers around a driver while it connects,
// runs a session or waits between attempts: the bus drain that answers
// bus.sync, follows the hub's golfer turn and lets the kind's hooks see
// every message; the timed idle; the host a connecting driver sees; and the
// callback that hands every driver event to the card's sink.
//
// Everything here runs on the card's runner thread. The runner's shared
// part (section, pending messages, hooks) lives in a BorrowCell: the runner,
// the drain, the hooks and each driver event borrow it one at a time, and no
// driver or session operation is called while it is borrowed.

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "brivane/app/actors/driver/clock.hpp"
#include "brivane/app/actors/driver/hooks.hpp"
#include "brivane/app/actors/driver/kinds.hpp"
#include "brivane/app/actors/driver/sink.hpp"
#include "brivane/app/bus.hpp"
#include "brivane/app/state/state.hpp"
#include "skelder/driver/connect.hpp"
#include "skelder/driver/contract.hpp"
#include "skelder/driver/events.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

namespace brivane::actors::driver {

using namespace std::chrono_literals;

// The monotonic clock the runner times against and the sleeps it takes.
// Tests put a virtual clock in its place.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const { return std::chrono::steady_clock::now(); }
  virtual void sleep(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }
  // A pause that a bus message may end early: waits up to `duration` on the
  // receiver and gives back the first message that came. A clock whose
  // time passes only in sleeps sleeps the whole pause and gives back none.
  virtual bus::BusPoll pause(std::chrono::nanoseconds duration, bus::BusReceiver& /*rx*/) {
    sleep(duration);
    return bus::BusPoll::empty();
  }
};

// The steady clock: real sleeps, and pauses that end when a message comes.
class SteadyClock final : public Clock {
 public:
  bus::BusPoll pause(std::chrono::nanoseconds duration, bus::BusReceiver& rx) override {
    return rx.recv_for(duration);
  }
};

inline std::shared_ptr<Clock> system_clock() { return std::make_shared<SteadyClock>(); }

// A value used by one thread and lent out one exclusive borrow at a time.
// Borrowing it while it is already borrowed is a program fault: it throws
// std::logic_error.
template <class T>
class BorrowCell {
 public:
  class Borrow {
   public:
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    Borrow(Borrow&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Borrow& operator=(Borrow&&) = delete;
    ~Borrow() {
      if (cell_ != nullptr) cell_->borrowed_ = false;
    }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    friend class BorrowCell;
    explicit Borrow(BorrowCell* cell) : cell_(cell) { cell_->borrowed_ = true; }
    BorrowCell* cell_;
  };

  explicit BorrowCell(T value) : value_(std::move(value)) {}
  BorrowCell(BorrowCell&& other) noexcept(std::is_nothrow_move_constructible_v<T>) : value_(std::move(other.value_)) {}
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;
  BorrowCell& operator=(BorrowCell&&) = delete;

  Borrow borrow() {
    if (borrowed_) throw std::logic_error("the runner's shared part is already borrowed");
    return Borrow(this);
  }
  bool is_borrowed() const { return borrowed_; }

 private:
  T value_;
  bool borrowed_ = false;
};

// What the card has announced, and the sender to announce it again with.
struct Synced {
  bus::BusSender bus;
  std::shared_ptr<AnnouncedCell> announced;

  // Sends the card's last bus.actor again; nothing before the first.
  void answer() const { announced->send_again(bus); }
};

// The hints of a golfer turn: its handedness, mode and club as they are
// (an absent part stays absent).
inline skelder::driver::TurnHints hints_of(const skelder::kinds::GolferTurn& turn) {
  skelder::driver::TurnHints hints;
  hints.handedness = turn.handedness;
  hints.club = turn.club;
  hints.mode = turn.mode;
  return hints;
}

// The wake-ups of what a card puts for its driver's events. Each event's
// messages wake their readers once, when the event is handled. A shot's
// messages, from the first the driver reports to its shot.finished, wake
// them once together when the driver reports them in one go, so that a
// reader woken by the first does not take the card's core while it still
// has the rest to put. A driver may wait between two events (for its
// device's next data, or on a socket write), and the readers must never
// wait for that: the batch also ends when the driver call that reported it
// returns, and whenever a connecting driver ticks or waits. Used on the
// card's thread only.
class WakeBatch {
 public:
  WakeBatch() = default;
  WakeBatch(const WakeBatch&) = delete;
  WakeBatch& operator=(const WakeBatch&) = delete;

  // Whether the body is one of a shot's messages (a raw frame is none).
  static bool of_shot(const skelder::message::SkpBody& body) {
    return body.is<skelder::kinds::ShotTrigger>() || body.is<skelder::kinds::ShotLaunch>() ||
           body.is<skelder::kinds::ShotClub>() || body.is<skelder::kinds::ShotImpact>() ||
           body.is<skelder::kinds::ShotFlight>() || body.is<skelder::kinds::ShotFinished>();
  }

  // Holds the wake-ups from now on, unless they are held already. Only
  // between events: a hold made inside an event's own would end after it.
  void open() {
    if (!held_ && !in_event_) held_.emplace();
  }
  // Wakes the readers of what was held.
  void end() {
    if (!in_event_) held_.reset();
  }
  bool is_open() const { return held_.has_value(); }

  // One event's messages, held for as long as it lives.
  class Event {
   public:
    explicit Event(WakeBatch& batch) : batch_(batch), outer_(std::exchange(batch.in_event_, true)) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() {
      held_.release();
      batch_.in_event_ = outer_;
    }

   private:
    WakeBatch& batch_;
    bool outer_;
    bus::QueueHold held_;
  };

 private:
  std::optional<bus::QueueHold> held_;
  bool in_event_ = false;
};

// What the drain itself acts on (bus.sync, the hub's golfer turn), and with
// the hooks' kinds, everything a card's receiver takes; of that, what wakes
// the card's thread.
inline constexpr bus::Interest kDrainReads =
    bus::Interest::skp<skelder::kinds::BusSync, skelder::kinds::GolferTurn>();
template <class H>
constexpr bus::Interest card_reads() {
  return kDrainReads | H::kReads;
}
template <class H>
constexpr bus::Interest card_wakes() {
  if constexpr (requires { H::kWakes; }) {
    return kDrainReads | H::kWakes;
  } else {
    return card_reads<H>();
  }
}

// The runner's host side, made by Run::run for the life of the card's thread.
template <class D, class H>
struct Host {
  using Section = typename Kind<D>::Section;
  using SharedPart = Shared<Section, H>;
  using Cell = BorrowCell<SharedPart>;

  std::deque<skelder::driver::ActionRequest> actions;  // queued by Hooks::action
  std::string card;                                    // the card key
  std::string hub_id;                                  // this hub's own bus id
  Synced synced;
  std::shared_ptr<StatusCell> status;
  bus::BusReceiver rx;
  std::shared_ptr<state::SystemState> state;
  skelder::driver::util::Stop stop;                    // the run's stop flag
  skelder::driver::TurnHints hints;                    // the current turn's hints
  std::optional<skelder::driver::TurnHints> start_hints;  // noted when a connect begins
  std::shared_ptr<Clock> clock;
  WakeBatch batch{};                                   // a shot's held wake-ups

  // Sets the stop when the actor's stop flag is set; whether the run is
  // stopped.
  bool seen_stop() {
    if (rx.is_shutdown()) stop.stop();
    return stop.is_stopped();
  }

  // Reads and handles every message waiting on the bus; never waits. A
  // closed bus (or the actor's stop flag) sets the stop.
  void drain(SharedPart& shared) {
    for (;;) {
      auto polled = rx.poll();
      if (polled.is_closed()) {
        stop.stop();
        return;
      }
      if (!polled.is_msg()) return;
      handle(*polled.msg, shared);
    }
  }

  // One bus message as the drain handles it.
  void handle(const bus::BusMsg& msg, SharedPart& shared) {
    if (const auto* skp = msg.as_skp()) {
      if (skp->msg.body.template is<skelder::kinds::BusSync>()) {
        synced.answer();
      } else if (const auto* turn = skp->msg.body.template get_if<skelder::kinds::GolferTurn>();
                 turn != nullptr && skp->msg.from == hub_id) {
        hints = hints_of(*turn);
      }
    }
    if (auto action = shared.hooks.action(msg, card)) actions.push_back(std::move(*action));
    HookCtx<Section> ctx{shared.section, state, synced.bus, shared.pending, status->get()};
    shared.hooks.route(msg, ctx);
  }

  // The pause after an idle session step: up to `duration`, handling bus
  // messages as they come, and over as soon as one leaves work for the
  // session (a message for it, an action or new turn hints) or the run
  // stops, so that an outgoing shot waits for no pause.
  void pause_for_work(std::chrono::nanoseconds duration, Cell& shared) {
    Instant now = clock->now();
    const Instant deadline = now + duration;
    for (;; now = clock->now()) {
      if (now >= deadline) return;
      auto polled = clock->pause(deadline - now, rx);
      if (polled.is_closed()) {
        stop.stop();
        return;
      }
      if (!polled.is_msg()) return;
      auto part = shared.borrow();
      const skelder::driver::TurnHints before = hints;
      handle(*polled.msg, *part);
      drain(*part);
      if (!part->pending.empty() || !actions.empty() || hints != before || seen_stop()) return;
    }
  }

  // Waits `duration` while serving the bus, sleeping at most 100 ms at a
  // time and draining before each sleep; messages queued for the session
  // meanwhile are dropped. True when the whole duration passed, false as
  // soon as the run is stopped.
  bool idle(std::chrono::nanoseconds duration, Cell& shared) {
    const Instant deadline = clock->now() + duration;
    for (;;) {
      {
        auto part = shared.borrow();
        drain(*part);
        part->pending.clear();
      }
      if (seen_stop()) return false;
      const Instant now = clock->now();
      const std::chrono::nanoseconds left = deadline > now ? deadline - now : std::chrono::nanoseconds::zero();
      if (left <= std::chrono::nanoseconds::zero()) return true;
      clock->sleep(std::min<std::chrono::nanoseconds>(left, 100ms));
    }
  }
};

// The host a driver sees during one connect.
template <class D, class H>
class Connecting final : public skelder::driver::ConnectHost {
 public:
  Connecting(Host<D, H>& host, typename Host<D, H>::Cell& shared) : host_(host), shared_(shared) {}

  // Drains the bus for the runner; messages for the session are dropped,
  // there is no session yet.
  void tick() override {
    host_.batch.end();
    auto part = shared_.borrow();
    host_.drain(*part);
    part->pending.clear();
  }
  // The host's hints at this moment, so a turn drained meanwhile is seen.
  const skelder::driver::TurnHints& hints() const override { return host_.hints; }
  Instant now() const override { return host_.clock->now(); }
  void wait(std::chrono::nanoseconds duration) override {
    host_.batch.end();
    host_.clock->sleep(duration);
  }

 private:
  Host<D, H>& host_;
  typename Host<D, H>::Cell& shared_;
};

// Hands each driver event to the card's sink with the shared part borrowed
// for the length of the event; the event's messages wake their readers at
// its end, a shot's at its shot.finished (WakeBatch).
template <class Section, class H>
struct EventHandler {
  Sink& sink;
  BorrowCell<Shared<Section, H>>& shared;
  WakeBatch& batch;

  void operator()(skelder::driver::events::DeviceEvent event) {
    const auto* put = event.get_if<skelder::driver::events::DeviceEvent::Bus>();
    const bool shot = put != nullptr && WakeBatch::of_shot(put->body);
    const bool finished = shot && put->body.is<skelder::kinds::ShotFinished>();
    if (shot) batch.open();
    {
      WakeBatch::Event held(batch);
      auto part = shared.borrow();
      sink.handle(std::move(event), *part);
    }
    if (finished) batch.end();
  }
};

}  // namespace brivane::actors::driver
