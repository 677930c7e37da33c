/*
 * Connects to an R10 over Bluetooth LE, by scan or by known address, and relays bytes between the
 * caller and a background thread. Both sides share a LinkState guarded by one mutex: writes queue
 * toward the device, notifications queue toward the reader, and flags tell each side that the
 * other has ended. Setup runs in a fixed order: connect, discover services, open the notification
 * stream, subscribe, start the relay. On its way out the relay closes the write side, disconnects,
 * and only then closes the notification side.
 */
#include "dunmere/central.hpp"

#include <cctype>
#include <cstdio>

#include "skelder/overload.hpp"
#include "skelder/textfmt.hpp"
#include "skelder/thread.hpp"

namespace dunmere::central {

namespace ble = brivane::ble;

namespace {

// Waits at most `limit` for an operation whose outcome does not matter.
template <class R>
void settle(ble::Pending<R> p, std::chrono::milliseconds limit) {
  (void)ble::wait(p, std::chrono::steady_clock::duration(limit));
}

// Ignores letter case, so "aa:bb" equals "AA:BB", but separators must agree. The casts are needed
// because tolower is undefined for negative char values.
bool same_address(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

using Found = std::pair<ble::PeripheralPtr, std::string>;

// Takes the first adapter listed. An empty list becomes NoAdapter, while a failed or canceled
// query keeps its own error.
std::expected<ble::AdapterPtr, CentralError> get_adapter(ble::Central& central, const StopFn& stopped,
                                                         const Timing& timing) {
  auto list = cancelable<std::vector<ble::AdapterPtr>>(stopped, [&] { return central.adapters(); }, timing.poll);
  if (!list) return std::unexpected(list.error());
  if (list->empty()) return std::unexpected(CentralError::NoAdapter{});
  return list->front();
}

// Turns a failed query into "no properties", so one unreadable peripheral doesn't end the search.
// Only cancellation is told apart, through `canceled`, which is never cleared here: the caller
// must start it at false.
std::optional<ble::PeripheralProperties> read_properties(ble::Peripheral& p, const StopFn& stopped,
                                                         const Timing& timing, bool& canceled) {
  auto props = cancelable<std::optional<ble::PeripheralProperties>>(stopped, [&] { return p.properties(); },
                                                                    timing.poll);
  if (!props) {
    if (props.error().is<CentralError::Canceled>()) canceled = true;
    return std::nullopt;
  }
  return *props;
}

// Scans for the whole window, then walks the peripherals in list order and connects to the first
// match. If that connect fails the search ends with its error; later matches aren't tried.
std::expected<Found, CentralError> discover_and_connect(ble::Central& central, const StopFn& stopped,
                                                        const std::function<void(std::string)>& status,
                                                        const Timing& timing) {
  auto adapter = get_adapter(central, stopped, timing);
  if (!adapter) return std::unexpected(adapter.error());
  auto& a = **adapter;
  status("starting BLE scan (" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timing.scan_window).count()) +
         "s)");
  if (auto s = cancelable<void>(stopped, [&] { return a.start_scan(); }, timing.poll); !s)
    return std::unexpected(s.error());
  // The scan window, as a cancelable sleep.
  bool window_canceled = false;
  {
    // Sleeps in slices of at most timing.poll, so a cancel is noticed within about one slice. The
    // last slice is cut to the time left: with 250 ms to go and a 100 ms poll, the sleeps are 100,
    // 100 and 50 ms.
    const auto end = std::chrono::steady_clock::now() + timing.scan_window;
    for (;;) {
      if (stopped && stopped()) {
        window_canceled = true;
        break;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) break;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, timing.poll));
    }
  }
  // The scan is stopped even after a cancel, and this wait uses its own limit instead of the stop
  // function, which would end it at once. A stop that times out is tolerated; one that finishes
  // with an error fails the search.
  auto stop = a.stop_scan();
  const auto stopped_in_time = ble::wait(stop, std::chrono::steady_clock::duration(timing.stop_limit));
  if (window_canceled) return std::unexpected(CentralError::Canceled{});
  if (stopped_in_time == ble::WaitOutcome::Ready) {
    if (auto r = stop.get(); !r) return std::unexpected(CentralError::Central{r.error()});
  }
  auto list = cancelable<std::vector<ble::PeripheralPtr>>(stopped, [&] { return a.peripherals(); }, timing.poll);
  if (!list) return std::unexpected(list.error());
  status("scan found " + std::to_string(list->size()) + " peripherals");
  for (const auto& p : *list) {
    const std::string address = peripheral_address(*p);
    bool canceled = false;
    auto props = read_properties(*p, stopped, timing, canceled);
    if (canceled) return std::unexpected(CentralError::Canceled{});
    const std::string name = props && props->local_name ? *props->local_name : std::string();
    status(address + "  " + skelder::textfmt::quoted(name));
    // The match reads the properties afresh.
    auto again = read_properties(*p, stopped, timing, canceled);
    if (canceled) return std::unexpected(CentralError::Canceled{});
    if (!is_r10(again)) continue;
    status("matched an R10, connecting");
    auto c = cancelable<void>(stopped, [&] { return p->connect(); }, timing.poll);
    if (!c) {
      // An abandoned connect may still be under way, so a disconnect is requested and given up to
      // stop_limit. Its result doesn't change the error returned.
      if (c.error().is<CentralError::Canceled>()) settle(p->disconnect(), timing.stop_limit);
      return std::unexpected(c.error());
    }
    return Found{p, address};
  }
  return std::unexpected(CentralError::NotFound{});
}

std::optional<ble::PeripheralPtr> match_address(const std::vector<ble::PeripheralPtr>& list, std::string_view address) {
  for (const auto& p : list)
    if (same_address(peripheral_address(*p), address)) return p;
  return std::nullopt;
}

// Tries the peripherals already listed and scans only when the address isn't among them, so a
// known device skips the scan delay. The empty stop function makes these steps uncancelable. The
// address alone decides; is_r10 isn't consulted.
std::expected<Found, CentralError> connect_by_address(ble::Central& central, std::string_view address,
                                                      const Timing& timing) {
  const StopFn never;
  auto adapter = get_adapter(central, never, timing);
  if (!adapter) return std::unexpected(adapter.error());
  auto& a = **adapter;
  auto list = cancelable<std::vector<ble::PeripheralPtr>>(never, [&] { return a.peripherals(); });
  if (!list) return std::unexpected(list.error());
  auto hit = match_address(*list, address);
  if (!hit) {
    if (auto s = cancelable<void>(never, [&] { return a.start_scan(); }); !s) return std::unexpected(s.error());
    std::this_thread::sleep_for(timing.address_scan);
    if (auto s = cancelable<void>(never, [&] { return a.stop_scan(); }); !s) return std::unexpected(s.error());
    // The first list was taken before the scan, so it has to be fetched again to include new
    // devices.
    list = cancelable<std::vector<ble::PeripheralPtr>>(never, [&] { return a.peripherals(); });
    if (!list) return std::unexpected(list.error());
    hit = match_address(*list, address);
  }
  if (!hit) return std::unexpected(CentralError::NotFound{});
  auto& p = *hit;
  if (auto c = cancelable<void>(never, [&] { return p->connect(); }); !c) return std::unexpected(c.error());
  return Found{p, peripheral_address(*p)};
}

// Opens the notification stream of the link: notifications of the notify
// characteristic go straight onto the owner's queue.
ble::Result<ble::Subscription> open_stream(ble::Peripheral& peripheral, const std::shared_ptr<LinkState>& link) {
  // Both callbacks hold the link by shared_ptr, so it stays alive for them even after the
  // transport is gone. The lock is released before the wakeup, so the woken thread doesn't run
  // straight into it.
  return peripheral.notifications(
      [link](const ble::Notification& n) {
        if (n.uuid != kNotifyUuid) return;
        {
          std::lock_guard lock(link->mutex);
          if (link->notifications_closed) return;
          link->notifications.push_back(n.value);
        }
        link->wake.notify_all();
      },
      [link] {
        {
          std::lock_guard lock(link->mutex);
          // Only a flag is set; values already queued stay readable.
          link->stream_ended = true;
        }
        link->wake.notify_all();
      });
}

// The relay of one link, on the dunmere-ble thread. `stream` is the open
// notification stream, none when opening it failed (the link ends at once).
void background_loop(const ble::CentralPtr& central, const ble::PeripheralPtr& peripheral, const Chars& chars,
                     const std::shared_ptr<LinkState>& link, const std::shared_ptr<ble::Subscription>& stream,
                     const std::atomic<bool>& stop, const Timing& timing) {
  (void)central;  // kept alive for as long as the relay runs
  {
    if (stream) {
      for (;;) {
        LinkState::WriteCmd cmd;
        {
          std::unique_lock lock(link->mutex);
          // The wait is limited to one poll because the worker's stop flag is set without this
          // mutex, so its wakeup can be missed. The other conditions change under the lock and
          // wake the relay directly.
          link->wake.wait_for(lock, timing.poll, [&] {
            return stop.load() || link->receiver_gone || !link->writes.empty() || link->stream_ended;
          });
          // The ending conditions come before the queue check, so writes still queued at that
          // point are discarded, not sent.
          if (stop.load()) break;
          if (link->receiver_gone) break;
          // The device is gone: no notification can come, and the session
          // that waits for a swing writes nothing that would find it out.
          if (link->stream_ended) break;
          if (link->writes.empty()) continue;
          cmd = std::move(link->writes.front());
          link->writes.pop_front();
        }
        // Taking a command freed a slot, so a caller blocked in queue() can go on. The write below
        // runs without the lock, which lets notifications be queued meanwhile.
        link->room.notify_all();
        // Register requests use a write with response, stream chunks one without. Each write is
        // waited for before the next is taken, which keeps the chunks in order.
        auto pending = cmd.is_register ? peripheral->write(chars.reg, cmd.bytes, ble::WriteType::WithResponse)
                                       : peripheral->write(chars.outbound, cmd.bytes, ble::WriteType::WithoutResponse);
        // There is no time limit, but the stop flag ends the wait. An unfinished or failed write
        // ends the whole link, since going on without that chunk would break the frame it belongs
        // to.
        if (ble::wait(pending, std::nullopt, &stop, timing.poll) != ble::WaitOutcome::Ready) break;
        if (!pending.get()) break;
      }
      stream->reset();
    }
    // Closing and clearing under one lock leaves a caller in queue() two outcomes: its command was
    // added earlier and is dropped here, or it sees writes_closed and fails. The notify that
    // follows releases callers waiting for room.
    std::lock_guard lock(link->mutex);
    link->writes_closed = true;
    link->writes.clear();
  }
  link->room.notify_all();
  settle(peripheral->disconnect(), timing.stop_limit);
  {
    // Closed last, so read() reports would-block until the disconnect has finished or timed out,
    // and a broken pipe only after that.
    std::lock_guard lock(link->mutex);
    link->notifications_closed = true;
  }
}

}  // namespace

// ---- CentralError ----

std::string CentralError::to_string() const {
  return std::visit(skelder::Overload{
                        [](const Central& e) { return "bluetooth: " + e.error.message; },
                        [](const NoAdapter&) { return std::string("no BLE adapter found"); },
                        [](const NotFound&) { return std::string("no Garmin R10 found \u2014 pair at OS level first"); },
                        [](const CharacteristicNotFound& e) {
                          return "characteristic " + e.short_name + " not found \u2014 is the R10 connected and paired?";
                        },
                        [](const Runtime& e) { return "runtime error: " + e.text; },
                        [](const Io& e) { return "I/O error: " + e.error.message; },
                        [](const Canceled&) { return std::string("canceled"); },
                    },
                    value_);
}

// Only the two kinds that wrap a lower-level error have a cause; the others return nothing.
std::optional<std::string> CentralError::cause() const {
  if (auto c = std::get_if<Central>(&value_)) return c->error.message;
  if (auto i = std::get_if<Io>(&value_)) return i->error.message;
  return std::nullopt;
}

// ---- Worker ----

Worker::~Worker() {
  // Doesn't wait: a thread that stop() hasn't dealt with is left to run on its own. A job must
  // therefore own or share whatever it uses.
  if (thread_ && thread_->joinable()) thread_->detach();
}

std::expected<Worker, IoError> Worker::spawn(std::string name, std::function<void(const std::atomic<bool>&)> job) {
  Worker w;
  // The state is shared with the thread, so a detached job can still read its stop flag and report
  // its end after the Worker is gone.
  w.state_ = std::make_shared<State>();
  auto started = skelder::thread::spawn(std::move(name), [state = w.state_, job = std::move(job)]() mutable {
    // Reporting from a destructor covers a normal return and an exception alike. The flag is set
    // under the mutex so that stop() can't miss the change between its check and its wait.
    struct Done {
      std::shared_ptr<State> s;
      ~Done() {
        {
          std::lock_guard lock(s->mutex);
          s->done = true;
        }
        s->cv.notify_all();
      }
    } done{state};
    try {
      job(state->stop);
    } catch (...) {
      // The thread ends all the same; its owner sees the link ended.
    }
  });
  if (!started) return std::unexpected(IoError::from(started.error()));
  w.thread_ = std::move(*started);
  return w;
}

// Returns true when the job ended in time or there was nothing to stop, and false when the thread
// was detached and may still be running. After either outcome thread_ is empty, so a further call
// returns true at once.
bool Worker::stop(std::chrono::milliseconds timeout) {
  if (!state_) return true;
  state_->stop.store(true, std::memory_order_seq_cst);
  if (!thread_) return true;
  bool done;
  {
    std::unique_lock lock(state_->mutex);
    done = state_->cv.wait_for(lock, timeout, [&] { return state_->done; });
  }
  if (done) {
    if (thread_->joinable()) thread_->join();
  } else if (thread_->joinable()) {
    thread_->detach();
  }
  thread_.reset();
  return done;
}

// ---- helpers ----

std::string peripheral_address(const ble::Peripheral& p) { return p.address().to_string(); }

// The notify characteristic fills two of the three roles in Chars, so only two have to be present
// on the device. The first one missing is named in the error.
std::expected<Chars, CentralError> find_characteristics(const ble::Peripheral& p) {
  const auto chars = p.characteristics();
  const auto* notify = ble::find_characteristic(chars, kNotifyUuid);
  if (!notify) return std::unexpected(CentralError::CharacteristicNotFound{"6A4E2810"});
  const auto* out = ble::find_characteristic(chars, kWriteUuid);
  if (!out) return std::unexpected(CentralError::CharacteristicNotFound{"6A4E2820"});
  return Chars{*notify, *notify, *out};
}

// An exact name match is enough; otherwise an entry under the company id decides, whatever its
// data. A device that advertises no name can thus still match.
bool is_r10(const std::optional<ble::PeripheralProperties>& props) {
  if (!props) return false;
  if (props->local_name && *props->local_name == kDeviceName) return true;
  return props->manufacturer_data.contains(kCompanyId);
}

// ---- CentralTransport ----

CentralTransport::~CentralTransport() {
  // link_ is empty when setup failed and cleared it, and then no relay is running.
  if (!link_) return;
  {
    std::lock_guard lock(link_->mutex);
    // Set before the wakeup, so the relay leaves its loop right away instead of finding the stop
    // flag at its next poll.
    link_->receiver_gone = true;
  }
  link_->wake.notify_all();
  worker_.stop(timing_.worker_stop);
}

// Keeps link_ in place, so notifications already queued can still be read afterwards. False means
// the relay didn't end within worker_stop.
bool CentralTransport::stop_worker() {
  if (link_) link_->wake.notify_all();
  return worker_.stop(timing_.worker_stop);
}

std::expected<CentralTransport, CentralError> CentralTransport::start_background(ble::CentralPtr central,
                                                                                 ble::PeripheralPtr peripheral,
                                                                                 std::string address,
                                                                                 const StopFn& stopped,
                                                                                 const Timing& timing) {
  // The peripheral arrives here already connected, so this gives the connection up before passing
  // the error on.
  auto fail = [&](CentralError e) -> std::expected<CentralTransport, CentralError> {
    settle(peripheral->disconnect(), timing.stop_limit);
    return std::unexpected(std::move(e));
  };
  if (auto d = cancelable<void>(stopped, [&] { return peripheral->discover_services(); }, timing.poll); !d)
    return fail(d.error());
  auto chars = find_characteristics(*peripheral);
  if (!chars) return fail(chars.error());

  CentralTransport t;
  t.link_ = std::make_shared<LinkState>();
  t.address_ = std::move(address);
  t.timing_ = timing;
  // The stream is opened before subscribing and before the relay starts, so
  // that nothing the device sends right after the subscription is missed.
  auto opened = open_stream(*peripheral, t.link_);
  // A stream that fails to open isn't reported here. The null pointer makes the relay close the
  // link and disconnect at once, and the caller then gets broken-pipe errors from read and write.
  auto stream = opened ? std::make_shared<ble::Subscription>(std::move(*opened)) : nullptr;
  if (auto s = cancelable<void>(stopped, [&] { return peripheral->subscribe(chars->notify); }, timing.poll); !s) {
    if (stream) stream->reset();
    t.link_.reset();
    return fail(s.error());
  }
  // The job captures copies and shared pointers, never the transport itself, because the transport
  // is moved to the caller and may be destroyed while a detached relay still runs.
  auto worker = Worker::spawn(std::string(kThreadName), [central, peripheral, chars = *chars, link = t.link_, stream,
                                                         timing](const std::atomic<bool>& stop) {
    background_loop(central, peripheral, chars, link, stream, stop, timing);
  });
  if (!worker) {
    t.link_.reset();
    return std::unexpected(CentralError::Io{worker.error()});
  }
  t.worker_ = std::move(*worker);
  return t;
}

std::expected<CentralTransport, CentralError> CentralTransport::auto_connect_with(
    const CentralFactory& factory, const StopFn& stopped, const std::function<void(std::string)>& status,
    const Timing& timing) {
  if (stopped && stopped()) return std::unexpected(CentralError::Canceled{});
  auto central = factory();
  if (!central) return std::unexpected(CentralError::Runtime{central.error()});
  // The search calls its status function unconditionally, and calling an empty std::function
  // throws, hence this wrapper.
  auto report = [&](std::string text) {
    if (status) status(std::move(text));
  };
  auto found = discover_and_connect(**central, stopped, report, timing);
  if (!found) return std::unexpected(found.error());
  return start_background(*central, found->first, found->second, stopped, timing);
}

std::expected<CentralTransport, CentralError> CentralTransport::auto_connect(const CentralFactory& factory,
                                                                             const Timing& timing) {
  return auto_connect_with(factory, StopFn{}, {}, timing);
}

std::expected<CentralTransport, CentralError> CentralTransport::connect(const CentralFactory& factory,
                                                                        std::string_view address,
                                                                        const Timing& timing) {
  auto central = factory();
  if (!central) return std::unexpected(CentralError::Runtime{central.error()});
  auto found = connect_by_address(**central, address, timing);
  if (!found) return std::unexpected(found.error());
  return start_background(*central, found->first, found->second, StopFn{}, timing);
}

// Blocks while kWriteQueue commands are waiting, with no timeout; the relay ends the wait by
// taking a command or by closing the write side. Success means queued, not delivered: a write that
// fails later shows up as a broken pipe on a following call.
std::expected<void, IoError> CentralTransport::queue(bool is_register, std::span<const std::uint8_t> bytes) {
  if (!link_) return std::unexpected(IoError::broken_pipe(std::string(kLinkEnded)));
  {
    std::unique_lock lock(link_->mutex);
    link_->room.wait(lock, [&] { return link_->writes_closed || link_->writes.size() < kWriteQueue; });
    if (link_->writes_closed) {
      return std::unexpected(IoError::broken_pipe(std::string(link_->stream_ended ? kDeviceGone : kLinkEnded)));
    }
    link_->writes.push_back({is_register, Bytes(bytes.begin(), bytes.end())});
  }
  link_->wake.notify_all();
  return {};
}

std::expected<void, IoError> CentralTransport::write(std::span<const std::uint8_t> bytes) {
  return queue(false, bytes);
}

std::expected<void, IoError> CentralTransport::write_register(std::span<const std::uint8_t> bytes) {
  return queue(true, bytes);
}

// Doesn't wait for data. Queued notifications are handed out first, even after the link has
// closed; an empty queue gives would-block while it is open and a broken pipe afterwards.
std::expected<std::size_t, IoError> CentralTransport::read(std::span<std::uint8_t> buf) {
  if (!link_) return std::unexpected(IoError::broken_pipe(std::string(kLinkEnded)));
  std::lock_guard lock(link_->mutex);
  if (link_->notifications.empty()) {
    if (link_->notifications_closed) {
      return std::unexpected(IoError::broken_pipe(std::string(link_->stream_ended ? kDeviceGone : kLinkEnded)));
    }
    return std::unexpected(IoError::would_block());
  }
  Bytes n = std::move(link_->notifications.front());
  link_->notifications.pop_front();
  // Each call consumes one whole notification, so buf must hold the longest one: a 20-byte value
  // read into 16 bytes returns 16 and the other 4 are gone.
  const std::size_t count = std::min(buf.size(), n.size());
  std::copy_n(n.begin(), count, buf.begin());
  return count;
}

}  // namespace dunmere::central
