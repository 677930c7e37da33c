/*
 * Simulates a Bluetooth LE stack in memory, so that code written against the central interface can
 * run without a radio. Operations that return a Pending, and the calls that open event or
 * notification streams, go through their own object's script under an Op, and the script decides
 * how each call turns out. Each object guards its state with a mutex that is released before
 * handlers, hooks or events run, so these may call back in. Peripherals report connection changes
 * through a weak pointer to their adapter, which passes them to its event subscribers. A client
 * connects first, then discovers characteristics, opens a notification stream and subscribes.
 */
#include "brivane/ble/fake_central.hpp"

#include <algorithm>

namespace brivane::ble::fake {

namespace {

Error not_connected() { return Error{ErrorKind::NotConnected, "not connected"}; }

// Ids are built from the adapter id and the address with its colons replaced: adapter "hci0" and
// AA:BB:CC:DD:EE:FF give "fake/hci0/dev_AA_BB_CC_DD_EE_FF". Two peripherals with the same address
// on one adapter therefore share an id.
std::string fake_id(const std::string& adapter, const Address& a) {
  std::string text = a.to_string();
  std::replace(text.begin(), text.end(), ':', '_');
  return "fake/" + adapter + "/dev_" + text;
}

}  // namespace

// ---- Script ----

void Script::next(Op op, Behavior b, int times) {
  // Queued behaviors are used up one per call, in the order they were added. A count of zero or
  // less adds nothing.
  std::lock_guard lock(mutex_);
  for (int i = 0; i < times; ++i) queued_[op].push_back(b);
}

void Script::always(Op op, Behavior b) {
  std::lock_guard lock(mutex_);
  always_[op] = std::move(b);
}

// Drops both the queued and the standing behavior, so later calls succeed again. Calls that
// already hang stay hanging until release(), and the call count is kept.
void Script::clear(Op op) {
  std::lock_guard lock(mutex_);
  queued_.erase(op);
  always_.erase(op);
}

// Without an op the predicate is false for every entry, so all hanging calls are released; with
// one, only that op's calls are. The stable partition lets them run in the order in which they
// were stored.
void Script::release(std::optional<Op> op) {
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lock(mutex_);
    auto it = std::stable_partition(hung_.begin(), hung_.end(),
                                    [&](const auto& h) { return op && h.first != *op; });
    for (auto i = it; i != hung_.end(); ++i) run.push_back(std::move(i->second));
    hung_.erase(it, hung_.end());
  }
  // The calls run after the lock is gone, because completing one may lead its waiter straight back
  // into this script.
  for (auto& fn : run) fn();
}

int Script::calls(Op op) const {
  std::lock_guard lock(mutex_);
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

int Script::hanging(Op op) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count_if(hung_.begin(), hung_.end(), [&](const auto& h) { return h.first == op; }));
}

// Counts the call, then picks its behavior: the front of the op's queue, else the standing one,
// else success. After next(op, b, 2) and always(op, c), the first two calls get b and later ones
// get c.
Behavior Script::take(Op op) {
  std::lock_guard lock(mutex_);
  ++calls_[op];
  auto q = queued_.find(op);
  if (q != queued_.end() && !q->second.empty()) {
    Behavior b = q->second.front();
    q->second.pop_front();
    return b;
  }
  auto a = always_.find(op);
  if (a != always_.end()) return a->second;
  return Behavior::succeed();
}

// ---- FakePeripheral ----

FakePeripheral::FakePeripheral(std::weak_ptr<FakeAdapter> adapter, std::string id, PeripheralProperties properties)
    : adapter_(std::move(adapter)), id_(std::move(id)), properties_(properties), address_(properties.address) {}

// The handle ends in the number of characteristics added before, so the first gets "/char0" and
// the second "/char1". Two with the same UUID thus differ by handle, yet share read value and
// subscription, which are keyed by UUID. Clients see a new characteristic only after the next
// discover_services().
Characteristic FakePeripheral::add_characteristic(const Uuid& service, const Uuid& uuid, std::uint32_t properties,
                                                  std::vector<Uuid> descriptors) {
  std::lock_guard lock(mutex_);
  Characteristic c{uuid, service, properties, std::move(descriptors),
                   id_ + "/char" + std::to_string(all_.size())};
  all_.push_back(c);
  return c;
}

void FakePeripheral::set_read_value(const Uuid& uuid, Bytes value) {
  std::lock_guard lock(mutex_);
  values_[uuid] = std::move(value);
}

void FakePeripheral::set_properties(std::optional<PeripheralProperties> properties) {
  std::lock_guard lock(mutex_);
  properties_ = std::move(properties);
}

// Returns whether the value was handed to a handler. Force skips the connection and subscription
// checks, but an open stream is still needed.
bool FakePeripheral::notify(const Uuid& uuid, const Bytes& value, bool force) {
  {
    std::lock_guard lock(mutex_);
    if (!force && (!connected_ || std::find(subscribed_.begin(), subscribed_.end(), uuid) == subscribed_.end()))
      return false;
  }
  if (notes_.empty()) return false;
  notes_.call(Notification{uuid, value});
  return true;
}

// The state changes first, so an end handler that asks already finds the peripheral disconnected.
// Note handlers go before the end handlers run, and those are cleared after one call, so each
// stream ends once. The adapter event is sent only if there was a connection, and not at all once
// the adapter is gone. Recorded writes, read values and discovered characteristics survive.
void FakePeripheral::end_connection() {
  bool was;
  {
    std::lock_guard lock(mutex_);
    was = connected_;
    connected_ = false;
    subscribed_.clear();
    if (properties_) properties_->connected = false;
  }
  notes_.clear();
  ends_.call();
  ends_.clear();
  if (was)
    if (auto a = adapter_.lock()) a->emit(CentralEvent{CentralEvent::Kind::DeviceDisconnected, id_});
}

void FakePeripheral::drop_connection() { end_connection(); }

void FakePeripheral::on_write(std::function<void(const WriteRecord&)> hook) {
  std::lock_guard lock(mutex_);
  write_hook_ = std::move(hook);
}

std::vector<WriteRecord> FakePeripheral::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FakePeripheral::clear_writes() {
  std::lock_guard lock(mutex_);
  writes_.clear();
}

bool FakePeripheral::connected_now() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

bool FakePeripheral::subscribed(const Uuid& uuid) const {
  std::lock_guard lock(mutex_);
  return std::find(subscribed_.begin(), subscribed_.end(), uuid) != subscribed_.end();
}

// A flag rather than a count: two open streams also give 1.
int FakePeripheral::open_streams() const { return notes_.empty() ? 0 : 1; }

// Comes from a copy made at construction, so it stays available after set_properties() has removed
// or replaced the properties.
Address FakePeripheral::address() const { return address_; }

Pending<Result<std::optional<PeripheralProperties>>> FakePeripheral::properties() {
  return script.run<std::optional<PeripheralProperties>>(Op::Properties, [this] {
    std::lock_guard lock(mutex_);
    return Result<std::optional<PeripheralProperties>>(properties_);
  });
}

// Connecting again while connected succeeds without a second DeviceConnected event.
Pending<Result<void>> FakePeripheral::connect() {
  return script.run<void>(Op::Connect, [this]() -> Result<void> {
    bool was;
    {
      std::lock_guard lock(mutex_);
      was = connected_;
      connected_ = true;
      if (properties_) properties_->connected = true;
    }
    if (!was)
      if (auto a = adapter_.lock()) a->emit(CentralEvent{CentralEvent::Kind::DeviceConnected, id_});
    return {};
  });
}

Pending<Result<void>> FakePeripheral::disconnect() {
  return script.run<void>(Op::Disconnect, [this]() -> Result<void> {
    end_connection();
    return {};
  });
}

Pending<Result<bool>> FakePeripheral::is_connected() {
  return script.run<bool>(Op::IsConnected, [this] {
    std::lock_guard lock(mutex_);
    return Result<bool>(connected_);
  });
}

Pending<Result<void>> FakePeripheral::discover_services() {
  return script.run<void>(Op::Discover, [this]() -> Result<void> {
    std::lock_guard lock(mutex_);
    if (!connected_) return std::unexpected(not_connected());
    // Clients get this snapshot from characteristics(); what is added later stays hidden until
    // another discovery.
    discovered_ = all_;
    return {};
  });
}

std::vector<Characteristic> FakePeripheral::characteristics() const {
  std::lock_guard lock(mutex_);
  return discovered_;
}

// The connection is checked before the value, so a disconnected peripheral reports NotConnected
// even for a UUID that has no read value.
Pending<Result<Bytes>> FakePeripheral::read(const Characteristic& c) {
  return script.run<Bytes>(Op::Read, [this, c]() -> Result<Bytes> {
    std::lock_guard lock(mutex_);
    if (!connected_) return std::unexpected(not_connected());
    auto it = values_.find(c.uuid);
    if (it == values_.end()) return std::unexpected(Error{ErrorKind::NotSupported, "read not permitted"});
    return it->second;
  });
}

Pending<Result<void>> FakePeripheral::write(const Characteristic& c, const Bytes& value, WriteType type) {
  return script.run<void>(Op::Write, [this, c, value, type]() -> Result<void> {
    std::function<void(const WriteRecord&)> hook;
    WriteRecord rec{c.uuid, c.handle, value, type};
    {
      std::lock_guard lock(mutex_);
      if (!connected_) return std::unexpected(not_connected());
      writes_.push_back(rec);
      hook = write_hook_;
    }
    // The record is stored and the lock released before the hook runs, so the hook can look at
    // writes() or answer with notify(). Working on a copy also lets it replace itself through
    // on_write().
    if (hook) hook(rec);
    return {};
  });
}

Pending<Result<void>> FakePeripheral::subscribe(const Characteristic& c) {
  return script.run<void>(Op::Subscribe, [this, c]() -> Result<void> {
    std::lock_guard lock(mutex_);
    if (!connected_) return std::unexpected(not_connected());
    if (std::find(subscribed_.begin(), subscribed_.end(), c.uuid) == subscribed_.end()) subscribed_.push_back(c.uuid);
    return {};
  });
}

// Needs no connection, and succeeds even when there was no subscription.
Pending<Result<void>> FakePeripheral::unsubscribe(const Characteristic& c) {
  return script.run<void>(Op::Unsubscribe, [this, c]() -> Result<void> {
    std::lock_guard lock(mutex_);
    std::erase(subscribed_, c.uuid);
    return {};
  });
}

// Opening a stream does not subscribe: unless forced, notify() also needs a subscribe() for the
// UUID.
Result<Subscription> FakePeripheral::notifications(NotificationHandler on_notification, EndHandler on_end) {
  auto p = script.run<void>(Op::Notifications, [this]() -> Result<void> {
    std::lock_guard lock(mutex_);
    if (!connected_) return std::unexpected(not_connected());
    return {};
  });
  // Hanging makes no sense for a synchronous call: it counts as success.
  if (p.ready()) {
    auto r = p.get();
    if (!r) return std::unexpected(r.error());
  }
  auto notes = std::make_shared<Subscription>(notes_.add(std::move(on_notification)));
  auto end = std::make_shared<Subscription>(ends_.add(std::move(on_end)));
  // One Subscription ends both registrations. The closure holds them through shared pointers, so
  // copies of it act on the same pair.
  return Subscription([notes, end] {
    notes->reset();
    end->reset();
  });
}

// ---- FakeAdapter ----

FakeAdapter::FakeAdapter(std::string id) : id_(std::move(id)) {}

// The adapter must already be owned by a shared_ptr, or weak_from_this() yields an empty pointer
// and the peripheral's events reach nobody. A known peripheral is listed before any scan, the
// others only after one.
std::shared_ptr<FakePeripheral> FakeAdapter::add_peripheral(const Address& address,
                                                            std::optional<std::string> local_name,
                                                            std::map<std::uint16_t, Bytes> manufacturer_data,
                                                            bool known) {
  PeripheralProperties props;
  props.address = address;
  props.local_name = std::move(local_name);
  props.manufacturer_data = std::move(manufacturer_data);
  auto p = std::make_shared<FakePeripheral>(weak_from_this(), fake_id(id_, address), props);
  std::lock_guard lock(mutex_);
  peripherals_.push_back({p, known});
  return p;
}

void FakeAdapter::set_state(AdapterState state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

bool FakeAdapter::scanning() const {
  std::lock_guard lock(mutex_);
  return scanning_;
}

void FakeAdapter::emit(const CentralEvent& event) { events_.call(event); }

Pending<Result<AdapterState>> FakeAdapter::state() {
  return script.run<AdapterState>(Op::State, [this] {
    std::lock_guard lock(mutex_);
    return Result<AdapterState>(state_);
  });
}

Pending<Result<void>> FakeAdapter::start_scan() {
  return script.run<void>(Op::StartScan, [this]() -> Result<void> {
    std::lock_guard lock(mutex_);
    scanning_ = true;
    scanned_ = true;
    return {};
  });
}

// Leaves scanned_ set, so found peripherals stay listed after the scan. Stopping without a running
// scan also succeeds.
Pending<Result<void>> FakeAdapter::stop_scan() {
  return script.run<void>(Op::StopScan, [this]() -> Result<void> {
    std::lock_guard lock(mutex_);
    scanning_ = false;
    return {};
  });
}

Pending<Result<std::vector<PeripheralPtr>>> FakeAdapter::peripherals() {
  return script.run<std::vector<PeripheralPtr>>(Op::Peripherals, [this] {
    std::lock_guard lock(mutex_);
    std::vector<PeripheralPtr> out;
    for (const auto& e : peripherals_)
      if (e.known || scanned_) out.push_back(e.peripheral);
    return Result<std::vector<PeripheralPtr>>(std::move(out));
  });
}

// As with notifications, a scripted failure is returned while a hanging call counts as success.
Result<Subscription> FakeAdapter::events(EventHandler on_event) {
  auto p = script.run<void>(Op::Events, [] { return Result<void>{}; });
  if (p.ready()) {
    auto r = p.get();
    if (!r) return std::unexpected(r.error());
  }
  return events_.add(std::move(on_event));
}

// ---- FakeCentral ----

std::shared_ptr<FakeAdapter> FakeCentral::add_adapter(std::string id) {
  auto a = std::make_shared<FakeAdapter>(std::move(id));
  std::lock_guard lock(mutex_);
  adapters_.push_back(a);
  return a;
}

Pending<Result<std::vector<AdapterPtr>>> FakeCentral::adapters() {
  return script.run<std::vector<AdapterPtr>>(Op::Adapters, [this] {
    std::lock_guard lock(mutex_);
    // Building from the iterator range converts each FakeAdapter pointer to the interface pointer.
    return Result<std::vector<AdapterPtr>>(std::vector<AdapterPtr>(adapters_.begin(), adapters_.end()));
  });
}

}  // namespace brivane::ble::fake
