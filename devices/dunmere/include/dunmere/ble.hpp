#pragma once
// The R10 library's Bluetooth LE link as the rest of the library sees it:
// BleTransport holds one CentralTransport, BleError one CentralError.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "dunmere/central.hpp"
#include "dunmere/client.hpp"

namespace dunmere::ble {

using central::CentralFactory;
using central::StopFn;
using central::Timing;
using central::Worker;

class BleError {
 public:
  explicit BleError(central::CentralError e) : error_(std::move(e)) {}
  std::string to_string() const { return error_.to_string(); }
  std::optional<std::string> cause() const { return error_.cause(); }
  const central::CentralError& inner() const { return error_; }
  bool operator==(const BleError&) const = default;

 private:
  central::CentralError error_;
};

class BleTransport : public client::Transport {
 public:
  explicit BleTransport(central::CentralTransport inner) : inner_(std::move(inner)) {}

  static std::expected<BleTransport, BleError> auto_connect_with(const CentralFactory& factory, const StopFn& stop,
                                                                 const std::function<void(std::string)>& status,
                                                                 const Timing& timing = {});
  static std::expected<BleTransport, BleError> auto_connect(const CentralFactory& factory, const Timing& timing = {});

  // Stops the background thread (4 s wait); true when it ended in time. The
  // transport stays usable and reports the ended link.
  bool disconnect() { return inner_.stop_worker(); }

  std::expected<std::size_t, error::IoError> read(std::span<std::uint8_t> buf) override { return inner_.read(buf); }
  std::expected<void, error::IoError> write(std::span<const std::uint8_t> bytes) override {
    return inner_.write(bytes);
  }
  std::expected<void, error::IoError> write_register(std::span<const std::uint8_t> bytes) override {
    return inner_.write_register(bytes);
  }

  const std::string& address() const { return inner_.address(); }

 private:
  central::CentralTransport inner_;
};

}  // namespace dunmere::ble
