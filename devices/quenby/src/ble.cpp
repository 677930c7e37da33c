/*
 * Finds one Omni over Bluetooth LE, connects to it and hands back an open BleTransport. A connect
 * takes the scanner parked in Env or builds a new one, waits for the radio, scans, registers the
 * disconnect handler, connects, then discovers and subscribes before building the link. Env guards
 * the central factory and a single parked scanner with a mutex, so a failed or canceled attempt
 * can leave its adapter for the next one. Cancellation travels as its own outcome beside the
 * errors until the outer functions translate it for their callers.
 */
#include "quenby/ble.hpp"

#include "brivane/ble/system.hpp"
#include "brivane/loose.hpp"
#include "quenby/driver.hpp"
#include "quenby/protocol.hpp"
#include "text.hpp"

namespace quenby::ble {

namespace {

using namespace std::chrono_literals;
using transport::Duration;
using transport::op;
using transport::Step;
using Fail = std::variant<Canceled, error::Error>;

// The device the scan chose.
struct Found {
  // The Square Golf name when one was read, otherwise the raw local name, which is empty if none
  // was advertised.
  std::string name;
  std::string address;
  central::PeripheralPtr peripheral;
};

// A scan that failed, and whether its adapter is worth keeping.
struct ScanFailure {
  error::Error error;
  // When false, the caller lets the scanner go instead of parking it, so the next connect starts
  // from a new central.
  bool keep_adapter = true;
};

using FindResult = std::expected<Found, std::variant<Canceled, ScanFailure>>;

bool canceled(const Fail& f) { return std::holds_alternative<Canceled>(f); }

central::Result<central::CentralPtr> no_central() {
  return std::unexpected(central::Error{central::ErrorKind::NotSupported, "no Bluetooth LE central on this platform"});
}

std::expected<Scanner, error::Error> take_scanner(Env& env) {
  auto made = env.make_central();
  if (!made) return std::unexpected(transport::labelled("Bluetooth init", made.error()));
  auto adapters = op(env.clock(), "Bluetooth init", 10s, (*made)->adapters());
  // No cancel flag is passed, so op cannot yield Canceled and this get of the Error alternative
  // cannot throw.
  if (!adapters) return std::unexpected(std::get<error::Error>(std::move(adapters.error())));
  if (adapters->empty()) return std::unexpected(error::Error::bluetooth("no Bluetooth adapter found"));
  return Scanner{std::move(*made), adapters->front()};
}

// Waits for the radio: powered on goes on, an unknown state is given 2 s.
std::expected<void, std::variant<Canceled, ScanFailure>> wait_powered(Clock& clock, central::Adapter& adapter,
                                                                       const CancelFlag& cancel) {
  const auto deadline = clock.now() + 2s;
  for (;;) {
    auto state = op(clock, "adapter state", 5s, adapter.state(), &cancel);
    if (!state) {
      if (canceled(state.error())) return std::unexpected(Canceled{});
      return std::unexpected(ScanFailure{std::get<error::Error>(std::move(state.error())), true});
    }
    if (*state == central::AdapterState::PoweredOn) return {};
    if (*state == central::AdapterState::PoweredOff) {
      return std::unexpected(ScanFailure{error::Error::bluetooth("Bluetooth is powered off"), false});
    }
    // A state still undecided after 2 s is no failure: the scan is tried anyway and start_scan
    // reports its own error. The deadline is checked between readings, so a reading begun at 1.9 s
    // may still use its own 5 s limit.
    if (clock.now() >= deadline) return {};
    if (clock.pause(100ms, &cancel)) return std::unexpected(Canceled{});
  }
}

// The 20-second window: passes of the peripherals seen so far, each one
// matched against the pin or the Square Golf test.
Step<std::optional<Found>> scan(Clock& clock, central::Adapter& adapter, const std::optional<std::string>& pin,
                                const CancelFlag& cancel) {
  const auto deadline = clock.now() + 20s;
  while (clock.now() < deadline) {
    // Pausing at the head of the pass gives the radio time to report devices and also paces the
    // retries: a failed listing goes back through this pause instead of spinning.
    if (clock.pause(400ms, &cancel)) return std::unexpected(Canceled{});
    auto listed = op(clock, "peripherals", 5s, adapter.peripherals(), &cancel);
    if (!listed) {
      if (canceled(listed.error())) return std::unexpected(Canceled{});
      continue;
    }
    for (const auto& p : *listed) {
      auto props = op(clock, "properties", 5s, p->properties(), &cancel);
      if (!props) {
        if (canceled(props.error())) return std::unexpected(Canceled{});
        continue;
      }
      // A peripheral without properties yet is skipped for this pass and looked at again in the
      // next.
      if (!*props) continue;
      const auto& pr = **props;
      const std::string address = address_text(pr, *p);
      const std::string local = pr.local_name.value_or("");
      // With a pin, the pin alone decides and the Square Golf test is not applied; without one,
      // the first Omni in list order wins.
      const bool match = pin ? matches_pin(*pin, address, local) : protocol::is_square_golf(local, pr.manufacturer_data);
      if (!match) continue;
      std::string name = local;
      if (auto square = protocol::advertised_name(local)) {
        name = *square;
      } else if (!pin) {
        // A device recognised by its manufacturer data may not have shown its name yet, so it gets
        // up to 2 s more. Running out of time keeps the local name; the one failure this call
        // returns is cancellation.
        auto later = read_advertised_name(clock, *p, 2s, &cancel);
        if (!later) return std::unexpected(Canceled{});
        if (*later) name = **later;
      }
      return Found{std::move(name), address, p};
    }
  }
  return std::nullopt;
}

FindResult find(Clock& clock, central::Adapter& adapter, const std::optional<std::string>& pin,
                const CancelFlag& cancel) {
  if (auto powered = wait_powered(clock, adapter, cancel); !powered) return std::unexpected(std::move(powered.error()));
  if (auto started = op(clock, "scan", 5s, adapter.start_scan(), &cancel); !started) {
    if (canceled(started.error())) return std::unexpected(Canceled{});
    return std::unexpected(ScanFailure{std::get<error::Error>(std::move(started.error())), true});
  }
  // Once scan returns without cancellation, the radio scan is stopped before the result is
  // examined, so found and not found both end it. That stop takes no flag, so a late cancel cannot
  // cut it short.
  auto found = scan(clock, adapter, pin, cancel);
  if (!found) return std::unexpected(Canceled{});  // the caller stops the scan
  (void)transport::await(clock, adapter.stop_scan(), Duration(5s), nullptr);
  if (!*found) return std::unexpected(ScanFailure{error::Error(error::Error::NotFound{}), true});
  return std::move(**found);
}

// Discovers the device, opens its notification stream and subscribes to
// the event characteristic; the stream's subscription on success.
Step<central::Subscription> subscribe(Clock& clock, central::Peripheral& p,
                                      const std::shared_ptr<transport::LinkState>& state, const CancelFlag& cancel) {
  if (clock.pause(250ms, &cancel)) return std::unexpected(Canceled{});
  if (auto d = op(clock, "discover", 5s, p.discover_services(), &cancel); !d) return std::unexpected(std::move(d.error()));
  const auto chars = p.characteristics();
  const auto* event = central::find_characteristic(chars, central::Uuid::from(protocol::kEventChar));
  if (!event) return std::unexpected(error::Error::bluetooth("EVT characteristic missing"));
  // The handlers are in place before the subscribe below, so the first notification it enables
  // already has a queue to go to. If the subscribe fails, the stream is dropped on return, and the
  // handlers' registration with it.
  auto stream = p.notifications(transport::notification_handler(state), transport::end_handler(state));
  if (!stream) return std::unexpected(transport::labelled("notifications", stream.error()));
  if (auto s = op(clock, "subscribe", 5s, p.subscribe(*event), &cancel); !s) return std::unexpected(std::move(s.error()));
  return std::move(*stream);
}

}  // namespace

// --- The environment ----------------------------------------------------------------------

Env& Env::shared() {
  static Env env(&central::open_system_central, transport::steady());
  return env;
}

central::Result<central::CentralPtr> Env::make_central() {
  CentralFactory factory;
  {
    // The factory is copied under the lock and called outside it, so a slow central start does not
    // block other users of Env.
    std::lock_guard lock(mutex_);
    factory = factory_;
  }
  if (!factory) return no_central();
  return factory();
}

void Env::set_factory(CentralFactory factory) {
  std::lock_guard lock(mutex_);
  factory_ = std::move(factory);
}

Scanner Env::take_parked() {
  std::lock_guard lock(mutex_);
  // Leaves an empty scanner behind, so two connects at once cannot share an adapter; the second
  // finds nothing and builds its own.
  return std::exchange(parked_, Scanner{});
}

void Env::park(Scanner scanner) {
  // Declared outside the locked block so that a surplus scanner is destroyed after the mutex is
  // released. The first one parked stays: if two attempts fail together, the later scanner is
  // discarded.
  Scanner dropped;
  {
    std::lock_guard lock(mutex_);
    if (!parked_) {
      parked_ = std::move(scanner);
    } else {
      dropped = std::move(scanner);
    }
  }
}

bool Env::has_parked() {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(parked_);
}

// --- Matching ----------------------------------------------------------------------------

bool matches_pin(std::string_view pin, std::string_view address, std::string_view local_name) {
  const std::string_view wanted = brivane::records::trim_white(pin);
  // A blank pin matches no device, so a connect with one runs through the scan window and ends in
  // NotFound.
  if (wanted.empty()) return false;
  if (text::equals_ascii_ci(address, wanted)) return true;
  // The name is compared in its Square Golf form, so a device without such a name can be pinned by
  // address alone.
  const auto square = protocol::advertised_name(local_name);
  return square && text::equals_ascii_ci(*square, wanted);
}

std::string address_text(const central::PeripheralProperties& properties, const central::Peripheral& peripheral) {
  // A zero address in the properties counts as not reported, and the peripheral's own address is
  // used instead.
  if (!properties.address.is_zero()) return properties.address.to_string();
  return peripheral.address().to_string();
}

Step<std::optional<std::string>> read_advertised_name(Clock& clock, central::Peripheral& peripheral, Duration window,
                                                      const CancelFlag* cancel) {
  const auto deadline = clock.now() + window;
  for (;;) {
    auto props = op(clock, "properties", 5s, peripheral.properties(), cancel);
    if (!props && canceled(props.error())) return std::unexpected(Canceled{});
    if (props && *props && (*props)->local_name) {
      if (auto square = protocol::advertised_name(*(*props)->local_name)) return square;
    }
    // Checked after the reading, so a zero window still makes exactly one attempt. Failed readings
    // count as no name yet and are retried until the window ends.
    if (clock.now() >= deadline) return std::nullopt;
    if (clock.pause(200ms, cancel)) return std::unexpected(Canceled{});
  }
}

// --- Connecting ----------------------------------------------------------------------------

Outcome connect_cancelable(Env& env, const std::optional<std::string>& pin, const CancelFlag& cancel) {
  Clock& clock = env.clock();

  // This call owns the scanner from here on: each exit below parks it, moves it into the link or
  // lets it be destroyed.
  Scanner scanner = env.take_parked();
  if (!scanner) {
    auto taken = take_scanner(env);
    if (!taken) return std::unexpected(std::move(taken.error()));
    scanner = std::move(*taken);
  }

  auto found = find(clock, *scanner.adapter, pin, cancel);
  if (!found) {
    // The scan may still be running after a cancel. Its stop is awaited without the flag, which is
    // already set and would end the wait at once.
    if (std::holds_alternative<Canceled>(found.error())) {
      (void)transport::await(clock, scanner.adapter->stop_scan(), Duration(5s), nullptr);
      env.park(std::move(scanner));
      return std::unexpected(Canceled{});
    }
    ScanFailure failure = std::get<ScanFailure>(std::move(found.error()));
    if (failure.keep_adapter) env.park(std::move(scanner));
    return std::unexpected(std::move(failure.error));
  }
  Found device = std::move(*found);
  central::Peripheral& peripheral = *device.peripheral;

  auto state = std::make_shared<transport::LinkState>();
  // Registered before connecting, so a disconnect during the steps below is already recorded in
  // the state the link will share.
  auto events = scanner.adapter->events(transport::event_handler(state, peripheral.id()));
  if (!events) {
    env.park(std::move(scanner));
    return std::unexpected(transport::labelled("events", events.error()));
  }
  transport::Pump pump;
  pump.events = std::move(*events);

  (void)clock.pause(250ms, nullptr);

  // A timed-out or canceled connect may still complete in the central, so the peripheral is told
  // to disconnect even though no connection was confirmed. The event handler is removed first, so
  // that disconnect is not reported to the state.
  if (auto connected = op(clock, "connect", 10s, peripheral.connect(), &cancel); !connected) {
    pump.events.reset();
    transport::release_peripheral(clock, peripheral, 1s);
    env.park(std::move(scanner));
    return std::unexpected(std::move(connected.error()));
  }

  auto stream = subscribe(clock, peripheral, state, cancel);
  if (!stream) {
    pump.events.reset();
    transport::release_peripheral(clock, peripheral, 5s);
    return std::unexpected(std::move(stream.error()));  // the adapter is dropped
  }
  pump.notifications = std::move(*stream);

  // A pinned device skips the name wait during the scan, so one more reading is made now. A cancel
  // seen here is not returned directly; the check after the link is built catches it.
  if (!protocol::advertised_name(device.name)) {
    auto name = read_advertised_name(clock, peripheral, Duration::zero(), &cancel);
    if (name && *name) device.name = **name;
  }

  // The link takes over the central and adapter, so nothing is parked after a successful connect.
  auto link = std::make_unique<BleTransport>(BleTransport::Parts{&clock, std::move(scanner.central),
                                                                 std::move(scanner.adapter), device.peripheral,
                                                                 std::move(state), std::move(pump),
                                                                 std::move(device.name), std::move(device.address)});
  // Catches a flag set after the last cancellable step, so a canceled caller gets no open link.
  if (cancel.is_stopped()) {
    (void)link->disconnect_within(5s);
    return std::unexpected(Canceled{});
  }
  return link;
}

Outcome connect_cancelable(const std::optional<std::string>& pin, const CancelFlag& cancel) {
  return connect_cancelable(Env::shared(), pin, cancel);
}

std::expected<std::unique_ptr<BleTransport>, error::Error> connect(Env& env, const std::optional<std::string>& pin) {
  auto r = connect_cancelable(env, pin, CancelFlag());
  if (r) return std::move(*r);
  // Nobody else holds the flag made above, but handling this case keeps the get below from
  // throwing on the wrong alternative.
  if (std::holds_alternative<Canceled>(r.error())) return std::unexpected(error::Error::bluetooth("connect canceled"));
  return std::unexpected(std::get<error::Error>(std::move(r.error())));
}

std::expected<std::unique_ptr<BleTransport>, error::Error> connect(const std::optional<std::string>& pin) {
  return connect(Env::shared(), pin);
}

}  // namespace quenby::ble

namespace quenby::driver {

Opener bluetooth_opener() {
  return [](const std::optional<std::string>& pin, const CancelFlag& cancel) -> LinkResult {
    auto r = ble::connect_cancelable(pin, cancel);
    // Three outcomes are kept apart: a link, an empty optional for canceled, and an error. The
    // optional is spelled out so the BleTransport pointer converts to the BleLink one inside it.
    if (r) return std::optional<std::unique_ptr<BleLink>>(std::move(*r));
    if (std::holds_alternative<ble::Canceled>(r.error())) return std::nullopt;
    return std::unexpected(std::get<error::Error>(std::move(r.error())));
  };
}

}  // namespace quenby::driver
