/*
 * Implements the sending and reading handles around a bus queue. A `BusSender` builds messages
 * under its card and actor id, drops them while muted, and passes the rest through `Beats` if it
 * has one, otherwise straight to the queue. A `BusReceiver` turns queue reads into `BusPoll`
 * results and reports lost messages at a limited rate. Both hold a stop flag; setting it wakes the
 * receivers watching it, and their reads then come back closed.
 */
#include <algorithm>
#include <utility>

#include "brivane/app/bus.hpp"
#include "skelder/log.hpp"

namespace brivane::bus {

namespace {

// Replaces a null flag, so the handles can dereference theirs without a check.
Flag or_new(Flag flag) { return flag ? std::move(flag) : make_flag(); }

}  // namespace

Flag make_flag() { return std::make_shared<SharedFlag>(); }

void SharedFlag::store(bool value, std::memory_order order) {
  // Stored before any waker runs, so that a woken reader finds the new value. Storing false wakes
  // nobody.
  value_.store(value, order);
  if (!value) return;
  std::vector<QueueWaker> watched;
  {
    std::lock_guard lock(mutex_);
    // Copied so that the wakers run without the mutex held.
    watched = watched_;
  }
  for (const auto& waker : watched) waker.wake();
}

void SharedFlag::watch(QueueWaker waker) {
  std::lock_guard lock(mutex_);
  // Wakers of receivers that are gone are cleared out here, which keeps the list from growing with
  // each new subscription.
  std::erase_if(watched_, [](const QueueWaker& w) { return w.expired(); });
  if (std::ranges::any_of(watched_, [&](const QueueWaker& w) { return w.same_ring(waker); })) return;
  watched_.push_back(std::move(waker));
}

// Adds up losses and gives the sum at most once per `kLagSayEvery`. The first loss, say 5, is
// returned at once; 3 and 4 soon after give nothing; the first call past the interval returns 7,
// even if it brings no new loss.
std::optional<std::uint64_t> LagNotes::note(std::uint64_t lost, Clock::time_point now) {
  unsaid_ += lost;
  if (unsaid_ == 0 || (said_ && now - *said_ < kLagSayEvery)) return std::nullopt;
  said_ = now;
  return std::exchange(unsaid_, 0);
}

namespace detail {

void log_lagged(std::uint64_t lost, std::string_view reader) {
  if (reader.empty()) {
    skelder::log::get(kLogTarget)->warn("bus: lagged, dropped {} events", lost);
  } else {
    skelder::log::get(kLogTarget)->warn("bus: lagged, dropped {} events (reader {})", lost, reader);
  }
}

BusPoll to_poll(QueueRead read, const SharedFlag& stop, ReaderLag& reader) {
  // Stop wins over a message that was already read: that message is discarded.
  if (stop.load(std::memory_order_relaxed)) {
    return BusPoll::closed();
  }
  // Also entered without a new loss while a count is waiting, so the end of a burst still gets
  // logged by a later read.
  if (read.lost > 0 || reader.notes.unsaid()) {
    if (const auto said = reader.notes.note(read.lost, LagNotes::Clock::now())) log_lagged(*said, reader.name);
  }
  switch (read.status) {
    case QueueRead::Status::Msg:
      return BusPoll::message(std::move(read.msg));
    case QueueRead::Status::Closed:
      return BusPoll::closed();
    case QueueRead::Status::Empty:
      break;
  }
  return BusPoll::empty();
}

}  // namespace detail

// --- BusSender ----------------------------------------------------------------

BusSender::BusSender(std::string card, QueueSender queue, Flag stop)
    : card_(std::move(card)), queue_(std::move(queue)), stop_(or_new(std::move(stop))), muted_(make_flag()) {}

BusSender BusSender::with_skp_id(std::string skp_id) && {
  skp_id_ = std::move(skp_id);
  return std::move(*this);
}

BusSender BusSender::with_skp_id(std::string skp_id) const& { return BusSender(*this).with_skp_id(std::move(skp_id)); }

BusSender BusSender::with_beats(std::shared_ptr<Beats> beats) && {
  beats_ = std::move(beats);
  return std::move(*this);
}

BusSender BusSender::with_beats(std::shared_ptr<Beats> beats) const& {
  return BusSender(*this).with_beats(std::move(beats));
}

// The id is replaced even by none, in which case `skp` and `skp_caused` of the new sender drop
// what they are given.
BusSender BusSender::for_card(std::string card, std::optional<std::string> skp_id) const {
  BusSender s(*this);
  s.card_ = std::move(card);
  s.skp_id_ = std::move(skp_id);
  return s;
}

BusReceiver BusSender::subscribe() const { return BusReceiver(queue_.subscribe(), stop_, card_); }

BusReceiver BusSender::subscribe_as(std::string reader) const {
  return BusReceiver(queue_.subscribe(), stop_, std::move(reader));
}

void BusSender::skp(skelder::message::SkpBody body) const {
  if (!skp_id_) {
    skelder::log::get(kLogTarget)->debug("{}: no actor id, SKP message dropped", card_);
    return;
  }
  send(BusMsg::own(SkpMessage::make(*skp_id_, std::move(body))));
}

void BusSender::skp_caused(skelder::kinds::GolferTurn turn, std::optional<std::string> cause) const {
  if (!skp_id_) {
    return;
  }
  send(BusMsg::own(SkpMessage::make(*skp_id_, skelder::message::SkpBody(std::move(turn))), std::move(cause)));
}

void BusSender::local(LocalEvent event) const { send(BusMsg::local(std::string_view(card_), std::move(event))); }

void BusSender::send(BusMsg msg) const {
  // Checked before the message is moved to the heap; the overload below checks again for callers
  // that bring a pointer.
  if (is_muted()) {
    return;
  }
  send(std::make_shared<const BusMsg>(std::move(msg)));
}

void BusSender::send(MsgPtr msg) const {
  if (!msg || is_muted()) {
    return;
  }
  if (!beats_) {
    queue_.put(std::move(msg));
    return;
  }
  beats_->send_through(queue_, card_, std::move(msg));
}

// --- BusReceiver --------------------------------------------------------------

BusReceiver::BusReceiver(QueueReceiver queue, Flag stop, std::string reader)
    : queue_(std::move(queue)),
      stop_(or_new(std::move(stop))),
      reader_(std::make_shared<detail::ReaderLag>(detail::ReaderLag{std::move(reader), {}})) {
  // Without this, setting the stop flag would not wake a reader waiting in `recv_for`.
  stop_->watch(queue_.waker());
}

BusPoll BusReceiver::poll() {
  // Checked before the read so that a stopped receiver takes nothing more from the queue;
  // `to_poll` checks again for a stop that came during the read.
  if (is_shutdown()) {
    return BusPoll::closed();
  }
  return detail::to_poll(queue_.try_recv(), *stop_, *reader_);
}

BusPoll BusReceiver::recv_for(std::chrono::nanoseconds timeout) {
  if (is_shutdown()) {
    return BusPoll::closed();
  }
  // The wait ends with a message, at the deadline, or when the stop flag is
  // set (which wakes it).
  return detail::to_poll(queue_.recv_for(timeout, &stop_->value()), *stop_, *reader_);
}

}  // namespace brivane::bus
