/*
 * Drives BlueZ over D-Bus and presents its object tree as a central, adapters and peripherals. A
 * call goes out asynchronously on an sdbus proxy, and its reply, handled on the connection's loop
 * thread, completes the Promise behind the Pending already returned. Signals arrive on the same
 * thread, refresh cached state and reach subscribers through Handlers. Bus keeps one object per
 * D-Bus path, and those objects hold the Bus in turn, so shutdown has to break the cycle. A caller
 * lists adapters, then peripherals, connects, discovers services, and can then read, write or
 * subscribe.
 */
#include "brivane/ble/bluez.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <pthread.h>

#include "brivane/ble/handlers.hpp"

namespace brivane::ble::bluez {

namespace {

const std::string kObjectManager = "org.freedesktop.DBus.ObjectManager";
const std::string kProperties = "org.freedesktop.DBus.Properties";
const std::string kAdapter = "org.bluez.Adapter1";
const std::string kDevice = "org.bluez.Device1";
const std::string kService = "org.bluez.GattService1";
const std::string kChar = "org.bluez.GattCharacteristic1";
// Applies to each method call separately. It is long because calls such as Connect are answered
// when the radio work is over, not when the request arrives.
constexpr auto kCallTimeout = std::chrono::seconds(60);

using Props = std::map<std::string, sdbus::Variant>;
using Managed = std::map<sdbus::ObjectPath, std::map<std::string, Props>>;

// Turns a D-Bus error into the module's own Error. The message falls back to the error name when
// it is empty, and a name outside the lists below, such as org.bluez.Error.Failed, leaves kind at
// the default that Error gives it.
Error to_error(const sdbus::Error& e) {
  const std::string& name = e.getName();
  Error out;
  out.message = e.getMessage().empty() ? name : e.getMessage();
  if (name == "org.bluez.Error.NotPermitted" || name == "org.bluez.Error.NotAuthorized" ||
      name == "org.freedesktop.DBus.Error.AccessDenied")
    out.kind = ErrorKind::PermissionDenied;
  else if (name == "org.bluez.Error.NotConnected")
    out.kind = ErrorKind::NotConnected;
  else if (name == "org.bluez.Error.DoesNotExist" || name == "org.freedesktop.DBus.Error.UnknownObject" ||
           name == "org.freedesktop.DBus.Error.ServiceUnknown")
    out.kind = ErrorKind::NotFound;
  else if (name == "org.bluez.Error.NotSupported")
    out.kind = ErrorKind::NotSupported;
  return out;
}

// Reads one property, treating a missing name and a value of another D-Bus type alike as nullopt.
// Partial maps from change signals come through here too, so absence can just mean "not told". T
// must be the exact wire type: RSSI is read as int16, not int.
template <class T>
std::optional<T> prop(const Props& props, const std::string& name) {
  auto it = props.find(name);
  if (it == props.end()) return std::nullopt;
  try {
    if (!it->second.containsValueOfType<T>()) return std::nullopt;
    return it->second.get<T>();
  } catch (const sdbus::Error&) {
    return std::nullopt;
  }
}

// ORs the bits of the flag names in the table and skips unknown ones, so {"read", "notify",
// "reliable-write"} gives read | notify.
std::uint32_t flags_of(const std::vector<std::string>& flags) {
  static const std::map<std::string, std::uint32_t> names = {
      {"broadcast", props::broadcast},
      {"read", props::read},
      {"write-without-response", props::write_without_response},
      {"write", props::write},
      {"notify", props::notify},
      {"indicate", props::indicate},
      {"authenticated-signed-writes", props::authenticated_signed_writes},
      {"extended-properties", props::extended_properties},
  };
  std::uint32_t out = 0;
  for (const auto& f : flags)
    if (auto it = names.find(f); it != names.end()) out |= it->second;
  return out;
}

// "/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF" -> the address in its name.
Address address_from_path(const std::string& path) {
  // For the path above the match is at 15, so the 17 characters from 20 on are AA_BB_CC_DD_EE_FF.
  // The match is five characters long, which keeps at + 5 within the string. A path without it, or
  // with text that doesn't parse, gives a default Address.
  auto at = path.rfind("/dev_");
  if (at == std::string::npos) return {};
  std::string text = path.substr(at + 5, 17);
  std::replace(text.begin(), text.end(), '_', ':');
  return Address::parse(text).value_or(Address{});
}

PeripheralProperties device_properties(const std::string& path, const Props& p) {
  PeripheralProperties out;
  // A missing or malformed Address property falls back to the address spelled in the object path.
  if (auto a = prop<std::string>(p, "Address"); a && Address::parse(*a))
    out.address = *Address::parse(*a);
  else
    out.address = address_from_path(path);
  out.local_name = prop<std::string>(p, "Name");
  if (auto md = prop<std::map<std::uint16_t, sdbus::Variant>>(p, "ManufacturerData")) {
    for (const auto& [company, value] : *md) {
      // Each company's value is a variant of its own; one that isn't a byte array is skipped
      // without losing the others.
      try {
        out.manufacturer_data[company] = value.get<std::vector<std::uint8_t>>();
      } catch (const sdbus::Error&) {
      }
    }
  }
  if (auto uuids = prop<std::vector<std::string>>(p, "UUIDs"))
    for (const auto& u : *uuids)
      if (auto parsed = Uuid::parse(u)) out.services.push_back(*parsed);
  out.rssi = prop<std::int16_t>(p, "RSSI");
  out.connected = prop<bool>(p, "Connected").value_or(false);
  return out;
}

// A method call without results, as a pending result.
Pending<Result<void>> call_void(sdbus::IProxy& proxy, const std::string& iface, const std::string& method) {
  // The reply lambda holds a copy of the promise, which completes the same Pending that is
  // returned below. A call that can't even be sent throws here and becomes a completed failure, so
  // callers have one error path.
  Promise<Result<void>> promise;
  try {
    proxy.callMethodAsync(method).onInterface(iface).withTimeout(kCallTimeout).uponReplyInvoke(
        [promise](const sdbus::Error* e) {
          if (e)
            promise.complete(std::unexpected(to_error(*e)));
          else
            promise.complete({});
        });
  } catch (const sdbus::Error& e) {
    promise.complete(std::unexpected(to_error(e)));
  }
  return promise.pending();
}

class Bus;

// One remote device, tied to its Device1 object path. Make it through Bus::peripheral, which keeps
// a single instance per path and calls start. Signal and reply handlers hold it weakly, so they
// don't prolong its life.
class BluezPeripheral : public Peripheral, public std::enable_shared_from_this<BluezPeripheral> {
 public:
  BluezPeripheral(std::shared_ptr<Bus> bus, std::string path, std::string adapter_path);
  void start();  // registers the property signal; after construction

  std::string id() const override { return path_; }
  Address address() const override {
    std::lock_guard lock(mutex_);
    return address_;
  }
  const std::string& adapter_path() const { return adapter_path_; }
  // Takes full property maps as well as the deltas of change signals, so a map without a valid
  // Address leaves the known one standing.
  void update(const Props& props) {
    std::lock_guard lock(mutex_);
    if (auto a = prop<std::string>(props, "Address"); a && Address::parse(*a)) address_ = *Address::parse(*a);
  }

  Pending<Result<std::optional<PeripheralProperties>>> properties() override;
  Pending<Result<void>> connect() override { return device_call("Connect"); }
  Pending<Result<void>> disconnect() override { return device_call("Disconnect"); }
  Pending<Result<bool>> is_connected() override;
  Pending<Result<void>> discover_services() override;
  std::vector<Characteristic> characteristics() const override {
    std::lock_guard lock(mutex_);
    return chars_;
  }
  Pending<Result<Bytes>> read(const Characteristic& c) override;
  Pending<Result<void>> write(const Characteristic& c, const Bytes& value, WriteType type) override;
  Pending<Result<void>> subscribe(const Characteristic& c) override { return char_call(c, "StartNotify"); }
  Pending<Result<void>> unsubscribe(const Characteristic& c) override { return char_call(c, "StopNotify"); }
  Result<Subscription> notifications(NotificationHandler on_notification, EndHandler on_end) override;

 private:
  Pending<Result<void>> device_call(const std::string& method);
  Pending<Result<void>> char_call(const Characteristic& c, const std::string& method);
  void on_device_changed(const Props& changed);
  void collect(Promise<Result<void>> promise);
  // The pointer stays owned by char_proxies_, whose entries are added but not replaced or erased
  // while the peripheral lives. Null means that discovery hasn't met that path.
  sdbus::IProxy* char_proxy(const std::string& path);

  // Declared ahead of proxy_ and char_proxies_, so those are destroyed while the connection is
  // still held; the constructor also reads it to create proxy_.
  std::shared_ptr<Bus> bus_;
  const std::string path_;
  const std::string adapter_path_;
  std::unique_ptr<sdbus::IProxy> proxy_;
  // Guards address_, chars_, char_proxies_ and waiting_resolve_, which the loop thread changes
  // while callers read. It isn't recursive, so don't call char_proxy or update with it held.
  mutable std::mutex mutex_;
  Address address_;
  std::vector<Characteristic> chars_;
  // Keyed by the characteristic's object path, the same text as Characteristic::handle.
  std::map<std::string, std::unique_ptr<sdbus::IProxy>> char_proxies_;
  // Discoveries parked until BlueZ reports ServicesResolved.
  std::vector<Promise<Result<void>>> waiting_resolve_;
  Handlers<Notification> notes_;
  // Called on disconnect and then emptied, as notes_ is.
  Handlers<> ends_;
};

// One local radio. Its events come from Bus and from the peripherals, which look it up by path and
// call emit.
class BluezAdapter : public Adapter {
 public:
  BluezAdapter(std::shared_ptr<Bus> bus, std::string path);
  // "/org/bluez/hci0" gives "hci0", unlike a peripheral's id, which is the full path.
  std::string id() const override { return path_.substr(path_.rfind('/') + 1); }
  const std::string& path() const { return path_; }
  Pending<Result<AdapterState>> state() override;
  Pending<Result<void>> start_scan() override { return call("StartDiscovery"); }
  Pending<Result<void>> stop_scan() override { return call("StopDiscovery"); }
  Pending<Result<std::vector<PeripheralPtr>>> peripherals() override;
  Result<Subscription> events(EventHandler on_event) override { return events_.add(std::move(on_event)); }
  void emit(const CentralEvent& e) { events_.call(e); }

 private:
  Pending<Result<void>> call(const std::string& method);

  std::shared_ptr<Bus> bus_;
  const std::string path_;
  std::unique_ptr<sdbus::IProxy> proxy_;
  Handlers<CentralEvent> events_;
};

// The connection, its event loop and the objects seen on it.
class Bus : public std::enable_shared_from_this<Bus> {
 public:
  Bus(std::unique_ptr<sdbus::IConnection> conn, std::string service)
      : conn_(std::move(conn)), service_(std::move(service)) {}
  ~Bus() { shutdown(); }

  // Ends the event loop and lets go of the objects seen (which hold the bus
  // themselves); the connection closes once nobody holds one of them.
  void shutdown() {
    // Moving the thread out under the lock lets a second call, from ~Bus after ~BluezCentral, find
    // nothing left to join.
    std::thread loop;
    {
      std::lock_guard lock(mutex_);
      loop = std::move(loop_);
    }
    if (loop.joinable()) {
      conn_->leaveEventLoop();
      // The last reference can go inside a handler, which puts this call on the loop thread; a
      // thread can't join itself, so it is detached instead.
      if (loop.get_id() == std::this_thread::get_id())
        loop.detach();
      else
        loop.join();
    }
    // Swapped into locals so that the objects' destructors run after the mutex is released, with
    // the maps already empty.
    std::map<std::string, std::shared_ptr<BluezAdapter>> adapters;
    std::map<std::string, std::shared_ptr<BluezPeripheral>> peripherals;
    {
      std::lock_guard lock(mutex_);
      adapters.swap(adapters_);
      peripherals.swap(peripherals_);
    }
  }

  void start() {
    root_ = sdbus::createProxy(*conn_, service_, "/");
    // The handler lives in root_, which the Bus owns, so a strong reference here would keep the
    // Bus alive for good.
    std::weak_ptr<Bus> weak = weak_from_this();
    root_->uponSignal("InterfacesAdded")
        .onInterface(kObjectManager)
        .call([weak](const sdbus::ObjectPath& path, const std::map<std::string, Props>& ifaces) {
          auto self = weak.lock();
          if (!self) return;
          // The signal also announces services and characteristics; only an object with Device1
          // counts as a sighting.
          auto dev = ifaces.find(kDevice);
          if (dev == ifaces.end()) return;
          auto adapter_path = prop<sdbus::ObjectPath>(dev->second, "Adapter").value_or(sdbus::ObjectPath{});
          auto p = self->peripheral(path, adapter_path, &dev->second);
          // adapter_at doesn't create, so events of an adapter nobody has asked for are dropped.
          // The peripheral is stored first, so the path in the event already names a known object.
          if (auto a = self->adapter_at(p->adapter_path()))
            a->emit(CentralEvent{CentralEvent::Kind::DeviceDiscovered, path});
        });
    // The handler is in place before the loop below starts dispatching.
    root_->finishRegistration();
    // Our own loop thread, so that a lost bus ends the loop instead of the
    // process (the library's own loop thread lets the error escape).
    loop_ = std::thread([conn = conn_.get()] {
      pthread_setname_np(pthread_self(), "ble-dbus");
      try {
        conn->enterEventLoop();
      } catch (...) {
      }
    });
  }

  sdbus::IConnection& conn() { return *conn_; }
  const std::string& service() const { return service_; }

  // All objects, as the object manager lists them.
  template <class F>
  void managed(F&& done) {
    // done runs on the loop thread with either the list or the reply's error; an sdbus::Error
    // thrown while sending goes to the caller of managed instead. Each call fetches the whole tree
    // again, as nothing of it is cached here.
    root_->callMethodAsync("GetManagedObjects")
        .onInterface(kObjectManager)
        .withTimeout(kCallTimeout)
        .uponReplyInvoke([done = std::forward<F>(done)](const sdbus::Error* e, Managed objs) {
          if (e)
            done(std::unexpected(to_error(*e)));
          else
            done(Result<Managed>(std::move(objs)));
        });
  }

  // Finds or makes the single object for a path. adapter_path counts only at creation, while
  // props, when given, refresh an existing object too.
  std::shared_ptr<BluezPeripheral> peripheral(const std::string& path, const std::string& adapter_path,
                                              const Props* props) {
    std::shared_ptr<BluezPeripheral> p;
    bool made = false;
    {
      std::lock_guard lock(mutex_);
      auto& slot = peripherals_[path];
      if (!slot) {
        slot = std::make_shared<BluezPeripheral>(shared_from_this(), path, adapter_path);
        made = true;
      }
      p = slot;
    }
    // Just the call that made the object registers the signal, which keeps it to one handler per
    // device. It has to follow make_shared, since start uses weak_from_this.
    if (made) p->start();
    if (props) p->update(*props);
    return p;
  }

  std::shared_ptr<BluezAdapter> adapter(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto& slot = adapters_[path];
    if (!slot) slot = std::make_shared<BluezAdapter>(shared_from_this(), path);
    return slot;
  }
  // Unlike adapter, gives null for a path that adapter wasn't asked for before.
  std::shared_ptr<BluezAdapter> adapter_at(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto it = adapters_.find(path);
    return it == adapters_.end() ? nullptr : it->second;
  }

 private:
  // Declared first so that it outlives root_, which was created on it.
  std::unique_ptr<sdbus::IConnection> conn_;
  std::string service_;
  std::unique_ptr<sdbus::IProxy> root_;
  std::thread loop_;
  // Guards both maps and the hand-over of loop_ in shutdown.
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<BluezAdapter>> adapters_;
  std::map<std::string, std::shared_ptr<BluezPeripheral>> peripherals_;
};

class BluezCentral : public Central {
 public:
  explicit BluezCentral(std::shared_ptr<Bus> bus) : bus_(std::move(bus)) {}
  // Bus and its objects hold each other, so dropping bus_ alone would free neither. Adapters and
  // peripherals that a caller still holds keep the connection, but its loop no longer runs.
  ~BluezCentral() override { bus_->shutdown(); }

  Pending<Result<std::vector<AdapterPtr>>> adapters() override {
    Promise<Result<std::vector<AdapterPtr>>> promise;
    // Weak, so that an outstanding reply doesn't keep the bus alive; one handled after the bus is
    // gone fails with "central closed".
    std::weak_ptr<Bus> weak = bus_;
    try {
      bus_->managed([promise, weak](Result<Managed> objs) {
        if (!objs) return (void)promise.complete(std::unexpected(objs.error()));
        auto bus = weak.lock();
        if (!bus) return (void)promise.complete(std::unexpected(Error{ErrorKind::Failed, "central closed"}));
        std::vector<AdapterPtr> out;
        // Bus remembers the adapter objects, so a repeated call returns the same ones, with their
        // event handlers still registered.
        for (const auto& [path, ifaces] : *objs)
          if (ifaces.contains(kAdapter)) out.push_back(bus->adapter(path));
        promise.complete(std::move(out));
      });
    } catch (const sdbus::Error& e) {
      promise.complete(std::unexpected(to_error(e)));
    }
    return promise.pending();
  }

 private:
  std::shared_ptr<Bus> bus_;
};

// ---- adapter ----

BluezAdapter::BluezAdapter(std::shared_ptr<Bus> bus, std::string path)
    : bus_(std::move(bus)), path_(std::move(path)), proxy_(sdbus::createProxy(bus_->conn(), bus_->service(), path_)) {
  proxy_->finishRegistration();
}

Pending<Result<void>> BluezAdapter::call(const std::string& method) { return call_void(*proxy_, kAdapter, method); }

// Reads Powered afresh from BlueZ. A reply that isn't a bool becomes Unknown, not an error.
Pending<Result<AdapterState>> BluezAdapter::state() {
  Promise<Result<AdapterState>> promise;
  try {
    proxy_->callMethodAsync("Get")
        .onInterface(kProperties)
        .withArguments(kAdapter, std::string("Powered"))
        .withTimeout(kCallTimeout)
        .uponReplyInvoke([promise](const sdbus::Error* e, sdbus::Variant v) {
          if (e) return (void)promise.complete(std::unexpected(to_error(*e)));
          if (!v.containsValueOfType<bool>()) return (void)promise.complete(AdapterState::Unknown);
          promise.complete(v.get<bool>() ? AdapterState::PoweredOn : AdapterState::PoweredOff);
        });
  } catch (const sdbus::Error& e) {
    promise.complete(std::unexpected(to_error(e)));
  }
  return promise.pending();
}

// Lists the devices BlueZ has under this adapter, whether or not a scan was started here.
Pending<Result<std::vector<PeripheralPtr>>> BluezAdapter::peripherals() {
  Promise<Result<std::vector<PeripheralPtr>>> promise;
  std::weak_ptr<Bus> weak = bus_;
  const std::string me = path_;
  try {
    bus_->managed([promise, weak, me](Result<Managed> objs) {
      if (!objs) return (void)promise.complete(std::unexpected(objs.error()));
      auto bus = weak.lock();
      if (!bus) return (void)promise.complete(std::unexpected(Error{ErrorKind::Failed, "central closed"}));
      std::vector<PeripheralPtr> out;
      for (const auto& [path, ifaces] : *objs) {  // ordered by path
        auto dev = ifaces.find(kDevice);
        if (dev == ifaces.end()) continue;
        auto adapter = prop<sdbus::ObjectPath>(dev->second, "Adapter");
        // The Adapter property decides if present, otherwise the path prefix. The added slash
        // matters: without it "/org/bluez/hci1" would also match devices below "/org/bluez/hci10".
        if (adapter ? *adapter != me : !path.starts_with(me + "/")) continue;
        out.push_back(bus->peripheral(path, me, &dev->second));
      }
      promise.complete(std::move(out));
    });
  } catch (const sdbus::Error& e) {
    promise.complete(std::unexpected(to_error(e)));
  }
  return promise.pending();
}

// ---- peripheral ----

BluezPeripheral::BluezPeripheral(std::shared_ptr<Bus> bus, std::string path, std::string adapter_path)
    : bus_(std::move(bus)),
      path_(std::move(path)),
      adapter_path_(std::move(adapter_path)),
      proxy_(sdbus::createProxy(bus_->conn(), bus_->service(), path_)),
      address_(address_from_path(path_)) {}

// Kept out of the constructor because weak_from_this is empty until a shared_ptr owns the object.
void BluezPeripheral::start() {
  std::weak_ptr<BluezPeripheral> weak = weak_from_this();
  proxy_->uponSignal("PropertiesChanged")
      .onInterface(kProperties)
      .call([weak](const std::string& iface, const Props& changed, const std::vector<std::string>&) {
        // The signal names the interface that changed; others on the same object are ignored.
        if (iface != kDevice) return;
        if (auto self = weak.lock()) self->on_device_changed(changed);
      });
  proxy_->finishRegistration();
}

// Handles one delta on the loop thread: the cached address, the end of notifications, parked
// discoveries, then a single event. A change holding both Connected = true and RSSI is told as
// DeviceConnected alone, without a DeviceUpdated.
void BluezPeripheral::on_device_changed(const Props& changed) {
  update(changed);
  std::optional<CentralEvent::Kind> kind = CentralEvent::Kind::DeviceUpdated;
  if (auto c = prop<bool>(changed, "Connected")) {
    kind = *c ? CentralEvent::Kind::DeviceConnected : CentralEvent::Kind::DeviceDisconnected;
    if (!*c) {
      // Notification handlers go before the end handlers run, and both lists end up empty, so a
      // subscriber has to call notifications again after a reconnect. chars_ and the
      // characteristic proxies stay.
      notes_.clear();
      ends_.call();
      ends_.clear();
    }
  }
  if (auto r = prop<bool>(changed, "ServicesResolved"); r && *r) {
    // Swapped out so that each parked discovery is collected once and collect runs without the
    // mutex.
    std::vector<Promise<Result<void>>> waiting;
    {
      std::lock_guard lock(mutex_);
      waiting.swap(waiting_resolve_);
    }
    for (auto& p : waiting) collect(p);
  }
  // Sent last, so the end handlers have been called before a DeviceDisconnected event goes out.
  if (auto a = bus_->adapter_at(adapter_path_)) a->emit(CentralEvent{*kind, path_});
}

Pending<Result<std::optional<PeripheralProperties>>> BluezPeripheral::properties() {
  // Asks BlueZ each time and doesn't touch the cached address; on success the optional is filled.
  Promise<Result<std::optional<PeripheralProperties>>> promise;
  const std::string path = path_;
  try {
    proxy_->callMethodAsync("GetAll")
        .onInterface(kProperties)
        .withArguments(kDevice)
        .withTimeout(kCallTimeout)
        .uponReplyInvoke([promise, path](const sdbus::Error* e, Props props) {
          if (e) return (void)promise.complete(std::unexpected(to_error(*e)));
          promise.complete(std::optional<PeripheralProperties>(device_properties(path, props)));
        });
  } catch (const sdbus::Error& e) {
    promise.complete(std::unexpected(to_error(e)));
  }
  return promise.pending();
}

Pending<Result<void>> BluezPeripheral::device_call(const std::string& method) {
  return call_void(*proxy_, kDevice, method);
}

Pending<Result<bool>> BluezPeripheral::is_connected() {
  Promise<Result<bool>> promise;
  try {
    proxy_->callMethodAsync("Get")
        .onInterface(kProperties)
        .withArguments(kDevice, std::string("Connected"))
        .withTimeout(kCallTimeout)
        .uponReplyInvoke([promise](const sdbus::Error* e, sdbus::Variant v) {
          if (e) return (void)promise.complete(std::unexpected(to_error(*e)));
          // A value that isn't a bool counts as not connected.
          promise.complete(v.containsValueOfType<bool>() && v.get<bool>());
        });
  } catch (const sdbus::Error& e) {
    promise.complete(std::unexpected(to_error(e)));
  }
  return promise.pending();
}

// Completes once the services are resolved and listed. The property reply decides how: not
// connected fails at once, ServicesResolved already true goes straight to collect, and otherwise
// the promise is parked for on_device_changed.
Pending<Result<void>> BluezPeripheral::discover_services() {
  Promise<Result<void>> promise;
  std::weak_ptr<BluezPeripheral> weak = weak_from_this();
  try {
    proxy_->callMethodAsync("GetAll")
        .onInterface(kProperties)
        .withArguments(kDevice)
        .withTimeout(kCallTimeout)
        .uponReplyInvoke([promise, weak](const sdbus::Error* e, Props props) {
          if (e) return (void)promise.complete(std::unexpected(to_error(*e)));
          auto self = weak.lock();
          if (!self) return (void)promise.complete(std::unexpected(Error{ErrorKind::Failed, "central closed"}));
          if (!prop<bool>(props, "Connected").value_or(false))
            return (void)promise.complete(std::unexpected(Error{ErrorKind::NotConnected, "not connected"}));
          if (prop<bool>(props, "ServicesResolved").value_or(false)) return self->collect(promise);
          // Replies and signals come on the same thread: no resolution is missed.
          std::lock_guard lock(self->mutex_);
          self->waiting_resolve_.push_back(promise);
        });
  } catch (const sdbus::Error& e) {
    promise.complete(std::unexpected(to_error(e)));
  }
  return promise.pending();
}

sdbus::IProxy* BluezPeripheral::char_proxy(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = char_proxies_.find(path);
  return it == char_proxies_.end() ? nullptr : it->second.get();
}

// Rebuilds chars_ from the whole object tree in two passes: first this device's services by path,
// then the characteristics that point at one of them. Entries without a valid UUID are left out.
void BluezPeripheral::collect(Promise<Result<void>> promise) {
  std::weak_ptr<BluezPeripheral> weak = weak_from_this();
  bus_->managed([promise, weak](Result<Managed> objs) {
    if (!objs) return (void)promise.complete(std::unexpected(objs.error()));
    auto self = weak.lock();
    if (!self) return (void)promise.complete(std::unexpected(Error{ErrorKind::Failed, "central closed"}));
    std::map<std::string, Uuid> services;
    for (const auto& [path, ifaces] : *objs) {
      auto s = ifaces.find(kService);
      if (s == ifaces.end()) continue;
      if (prop<sdbus::ObjectPath>(s->second, "Device").value_or(sdbus::ObjectPath{}) != self->path_) continue;
      if (auto u = prop<std::string>(s->second, "UUID"); u && Uuid::parse(*u)) services[path] = *Uuid::parse(*u);
    }
    std::vector<std::pair<std::string, Characteristic>> found;
    for (const auto& [path, ifaces] : *objs) {
      auto c = ifaces.find(kChar);
      if (c == ifaces.end()) continue;
      auto service = prop<sdbus::ObjectPath>(c->second, "Service").value_or(sdbus::ObjectPath{});
      auto sit = services.find(service);
      // This also keeps out other devices' characteristics, as the map holds just this device's
      // services.
      if (sit == services.end()) continue;
      auto u = prop<std::string>(c->second, "UUID");
      if (!u || !Uuid::parse(*u)) continue;
      Characteristic ch;
      ch.uuid = *Uuid::parse(*u);
      ch.service_uuid = sit->second;
      ch.properties = flags_of(prop<std::vector<std::string>>(c->second, "Flags").value_or(std::vector<std::string>{}));
      // The object path serves as the handle, so characteristics with equal UUIDs stay distinct
      // for read, write and subscribe.
      ch.handle = path;
      // Descriptors point at their characteristic by path, so the tree is scanned again for each
      // characteristic.
      for (const auto& [dpath, difaces] : *objs)
        if (auto d = difaces.find("org.bluez.GattDescriptor1"); d != difaces.end())
          if (prop<sdbus::ObjectPath>(d->second, "Characteristic").value_or(sdbus::ObjectPath{}) == path)
            if (auto du = prop<std::string>(d->second, "UUID"); du && Uuid::parse(*du))
              ch.descriptors.push_back(*Uuid::parse(*du));
      // Orders by service path, then by characteristic path. A newline sorts below the characters
      // an object path may hold, so a service's entries stay together even if another service's
      // path extends its own.
      found.emplace_back(service + "\n" + path, std::move(ch));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Characteristic> chars;
    for (auto& f : found) chars.push_back(std::move(f.second));
    // Each characteristic's proxy tells its value changes (notifications).
    for (const auto& ch : chars) {
      // A repeated discovery keeps the existing proxy: its handler is already registered, and a
      // read or write may be using the raw pointer from char_proxy.
      if (self->char_proxy(ch.handle)) continue;
      auto proxy = sdbus::createProxy(self->bus_->conn(), self->bus_->service(), ch.handle);
      // Copied into the handler, which tells subscribers the UUID but not the path.
      const Uuid uuid = ch.uuid;
      proxy->uponSignal("PropertiesChanged")
          .onInterface(kProperties)
          .call([weak, uuid](const std::string& iface, const Props& changed, const std::vector<std::string>&) {
            if (iface != kChar) return;
            auto value = prop<std::vector<std::uint8_t>>(changed, "Value");
            // Other properties, such as Notifying, change here too; a change without Value is no
            // notification.
            if (!value) return;
            if (auto p = weak.lock()) p->notes_.call(Notification{uuid, std::move(*value)});
          });
      proxy->finishRegistration();
      // Taken only now, because char_proxy above locks the same mutex.
      std::lock_guard lock(self->mutex_);
      self->char_proxies_[ch.handle] = std::move(proxy);
    }
    {
      std::lock_guard lock(self->mutex_);
      self->chars_ = std::move(chars);
    }
    // Completed last, so a caller that continues from here finds both the list and the proxies.
    promise.complete({});
  });
}

Pending<Result<Bytes>> BluezPeripheral::read(const Characteristic& c) {
  Promise<Result<Bytes>> promise;
  auto* proxy = char_proxy(c.handle);
  // Proxies are made by discover_services, so a handle it hasn't met fails here without a D-Bus
  // call.
  if (!proxy) {
    promise.complete(std::unexpected(Error{ErrorKind::NotFound, "characteristic not discovered"}));
    return promise.pending();
  }
  try {
    proxy->callMethodAsync("ReadValue")
        .onInterface(kChar)
        .withArguments(std::map<std::string, sdbus::Variant>{})
        .withTimeout(kCallTimeout)
        .uponReplyInvoke([promise](const sdbus::Error* e, std::vector<std::uint8_t> value) {
          if (e)
            promise.complete(std::unexpected(to_error(*e)));
          else
            promise.complete(std::move(value));
        });
  } catch (const sdbus::Error& e) {
    promise.complete(std::unexpected(to_error(e)));
  }
  return promise.pending();
}

Pending<Result<void>> BluezPeripheral::write(const Characteristic& c, const Bytes& value, WriteType type) {
  Promise<Result<void>> promise;
  auto* proxy = char_proxy(c.handle);
  if (!proxy) {
    promise.complete(std::unexpected(Error{ErrorKind::NotFound, "characteristic not discovered"}));
    return promise.pending();
  }
  std::map<std::string, sdbus::Variant> options;
  // With "request" BlueZ waits for the device's response, with "command" it doesn't. Either way
  // the Pending completes on the D-Bus reply, which for a command doesn't show that the value
  // arrived.
  options["type"] = sdbus::Variant(std::string(type == WriteType::WithResponse ? "request" : "command"));
  try {
    proxy->callMethodAsync("WriteValue")
        .onInterface(kChar)
        .withArguments(value, options)
        .withTimeout(kCallTimeout)
        .uponReplyInvoke([promise](const sdbus::Error* e) {
          if (e)
            promise.complete(std::unexpected(to_error(*e)));
          else
            promise.complete({});
        });
  } catch (const sdbus::Error& e) {
    promise.complete(std::unexpected(to_error(e)));
  }
  return promise.pending();
}

Pending<Result<void>> BluezPeripheral::char_call(const Characteristic& c, const std::string& method) {
  auto* proxy = char_proxy(c.handle);
  if (!proxy)
    return Pending<Result<void>>::ready_with(std::unexpected(Error{ErrorKind::NotFound, "characteristic not discovered"}));
  return call_void(*proxy, kChar, method);
}

// Registers for all characteristics of the device and sends nothing to it; subscribe is what turns
// a characteristic's notifications on. The returned Subscription bundles both registrations, so
// ending it removes the end handler as well.
Result<Subscription> BluezPeripheral::notifications(NotificationHandler on_notification, EndHandler on_end) {
  auto notes = std::make_shared<Subscription>(notes_.add(std::move(on_notification)));
  auto end = std::make_shared<Subscription>(ends_.add(std::move(on_end)));
  return Subscription([notes, end] {
    notes->reset();
    end->reset();
  });
}

}  // namespace

// Uses the given bus address, or else the system bus. The Bus is started after make_shared, as its
// weak_from_this needs an owner, and an sdbus::Error on the way is returned as an Error instead of
// thrown.
std::expected<CentralPtr, Error> open(const Options& options) {
  try {
    auto conn = options.bus_address ? sdbus::createSessionBusConnectionWithAddress(*options.bus_address)
                                    : sdbus::createSystemBusConnection();
    auto bus = std::make_shared<Bus>(std::move(conn), options.service);
    bus->start();
    return std::make_shared<BluezCentral>(std::move(bus));
  } catch (const sdbus::Error& e) {
    return std::unexpected(to_error(e));
  }
}

}  // namespace brivane::ble::bluez
