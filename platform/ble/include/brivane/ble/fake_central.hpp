#pragma once
// An in-memory Bluetooth LE central for tests: scripted adapters, peripherals
// and characteristics; notifications injected by the test; writes recorded;
// any operation made to fail or to hang until released.
//
// Every operation succeeds at once unless scripted otherwise. Handlers run on
// the thread that causes the event (the test's, or the writer's for a
// notification sent from an on_write hook); no lock of the fake is held then.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brivane/ble/central.hpp"
#include "brivane/ble/handlers.hpp"

namespace brivane::ble::fake {

// The operations a script can steer.
enum class Op {
  Adapters,
  State,
  StartScan,
  StopScan,
  Peripherals,
  Properties,
  Connect,
  Disconnect,
  IsConnected,
  Discover,
  Read,
  Write,
  Subscribe,
  Unsubscribe,
  Notifications,
  Events,
};

struct Behavior {
  enum class Kind { Succeed, Fail, Hang };
  Kind kind = Kind::Succeed;
  Error error{};

  static Behavior succeed() { return {}; }
  static Behavior fail(std::string message, ErrorKind kind = ErrorKind::Failed) {
    return {Kind::Fail, Error{kind, std::move(message)}};
  }
  // The operation stays pending until release() (then it does its work and
  // succeeds) or forever. Release hung operations before the fake object
  // that holds them goes.
  static Behavior hang() { return {Kind::Hang, {}}; }
};

// Scripts per operation: behaviours taken one per call, in order; once a
// script runs out the operation succeeds. A behaviour set with `always`
// holds for every call until cleared.
class Script {
 public:
  void next(Op op, Behavior b, int times = 1);
  void always(Op op, Behavior b);
  void clear(Op op);
  // Completes every hung operation (of `op`, or of all): each does its work then.
  void release(std::optional<Op> op = std::nullopt);
  // How many times the operation was called.
  int calls(Op op) const;
  // How many calls of the operation are hanging now.
  int hanging(Op op) const;

  // Used by the fake's operations.
  template <class T>
  Pending<Result<T>> run(Op op, std::function<Result<T>()> action);

 private:
  Behavior take(Op op);

  mutable std::mutex mutex_;
  std::map<Op, std::deque<Behavior>> queued_;
  std::map<Op, Behavior> always_;
  std::map<Op, int> calls_;
  std::vector<std::pair<Op, std::function<void()>>> hung_;
};

using ble::Handlers;

class FakeAdapter;

struct WriteRecord {
  Uuid uuid;
  std::string handle;
  Bytes value;
  WriteType type = WriteType::WithResponse;
};

class FakePeripheral : public Peripheral, public std::enable_shared_from_this<FakePeripheral> {
 public:
  FakePeripheral(std::weak_ptr<FakeAdapter> adapter, std::string id, PeripheralProperties properties);

  // Scripting.
  Script script;

  // Adds a characteristic (found by the next discovery) and returns it.
  Characteristic add_characteristic(const Uuid& service, const Uuid& uuid, std::uint32_t properties,
                                    std::vector<Uuid> descriptors = {});
  void set_read_value(const Uuid& uuid, Bytes value);
  // None: the central has no properties for it.
  void set_properties(std::optional<PeripheralProperties> properties);

  // Sends a notification of the characteristic to every open stream when the
  // peripheral is connected and the characteristic subscribed (or `force`).
  // False when nobody received it.
  bool notify(const Uuid& uuid, const Bytes& value, bool force = false);
  // The device goes away on its own: disconnected, streams ended, the
  // adapter's DeviceDisconnected event sent.
  void drop_connection();

  // Called for every recorded write, after recording and before the write
  // completes, on the writer's thread.
  void on_write(std::function<void(const WriteRecord&)> hook);

  std::vector<WriteRecord> writes() const;
  void clear_writes();
  bool connected_now() const;
  bool subscribed(const Uuid& uuid) const;
  int open_streams() const;

  // Peripheral
  std::string id() const override { return id_; }
  Address address() const override;
  Pending<Result<std::optional<PeripheralProperties>>> properties() override;
  Pending<Result<void>> connect() override;
  Pending<Result<void>> disconnect() override;
  Pending<Result<bool>> is_connected() override;
  Pending<Result<void>> discover_services() override;
  std::vector<Characteristic> characteristics() const override;
  Pending<Result<Bytes>> read(const Characteristic& c) override;
  Pending<Result<void>> write(const Characteristic& c, const Bytes& value, WriteType type) override;
  Pending<Result<void>> subscribe(const Characteristic& c) override;
  Pending<Result<void>> unsubscribe(const Characteristic& c) override;
  Result<Subscription> notifications(NotificationHandler on_notification, EndHandler on_end) override;

 private:
  void end_connection();

  std::weak_ptr<FakeAdapter> adapter_;
  const std::string id_;
  mutable std::mutex mutex_;
  std::optional<PeripheralProperties> properties_;
  Address address_;
  std::vector<Characteristic> all_;
  std::vector<Characteristic> discovered_;
  std::map<Uuid, Bytes> values_;
  std::vector<Uuid> subscribed_;
  std::vector<WriteRecord> writes_;
  std::function<void(const WriteRecord&)> write_hook_;
  bool connected_ = false;

  Handlers<Notification> notes_;
  Handlers<> ends_;
};

class FakeAdapter : public Adapter, public std::enable_shared_from_this<FakeAdapter> {
 public:
  explicit FakeAdapter(std::string id);

  Script script;

  // A peripheral the adapter knows at once (`known`), or only once a scan
  // has started. Listed in the order added.
  std::shared_ptr<FakePeripheral> add_peripheral(const Address& address, std::optional<std::string> local_name,
                                                 std::map<std::uint16_t, Bytes> manufacturer_data = {},
                                                 bool known = false);
  void set_state(AdapterState state);
  bool scanning() const;
  // Sends an event to every events() handler.
  void emit(const CentralEvent& event);

  // Adapter
  std::string id() const override { return id_; }
  Pending<Result<AdapterState>> state() override;
  Pending<Result<void>> start_scan() override;
  Pending<Result<void>> stop_scan() override;
  Pending<Result<std::vector<PeripheralPtr>>> peripherals() override;
  Result<Subscription> events(EventHandler on_event) override;

 private:
  const std::string id_;
  mutable std::mutex mutex_;
  AdapterState state_ = AdapterState::PoweredOn;
  bool scanning_ = false;
  bool scanned_ = false;
  struct Entry {
    std::shared_ptr<FakePeripheral> peripheral;
    bool known;
  };
  std::vector<Entry> peripherals_;
  Handlers<CentralEvent> events_;
};

class FakeCentral : public Central {
 public:
  Script script;

  std::shared_ptr<FakeAdapter> add_adapter(std::string id = "hci0");

  Pending<Result<std::vector<AdapterPtr>>> adapters() override;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeAdapter>> adapters_;
};

// ---- templates ----

template <class T>
Pending<Result<T>> Script::run(Op op, std::function<Result<T>()> action) {
  Behavior b = take(op);
  switch (b.kind) {
    case Behavior::Kind::Fail:
      return Pending<Result<T>>::ready_with(std::unexpected(b.error));
    case Behavior::Kind::Hang: {
      Promise<Result<T>> promise;
      auto p = promise.pending();
      std::lock_guard lock(mutex_);
      hung_.emplace_back(op, [promise, action = std::move(action)] { promise.complete(action()); });
      return p;
    }
    case Behavior::Kind::Succeed:
      break;
  }
  return Pending<Result<T>>::ready_with(action());
}

}  // namespace brivane::ble::fake
