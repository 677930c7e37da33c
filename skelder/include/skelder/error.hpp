#pragma once
// The error of the bus library's operations that read or write JSON text.

#include <string>
#include <utility>
#include <variant>

namespace skelder::error {

struct SkpError {
  // The JSON reader's or writer's error, by its text.
  struct Json {
    std::string message;
    bool operator==(const Json&) const = default;
  };
  struct Handshake {
    std::string text;
    bool operator==(const Handshake&) const = default;
  };
  struct ConnectionClosed {
    bool operator==(const ConnectionClosed&) const = default;
  };

  std::variant<Json, Handshake, ConnectionClosed> value;

  SkpError(Json e) : value(std::move(e)) {}
  SkpError(Handshake e) : value(std::move(e)) {}
  SkpError(ConnectionClosed e) : value(e) {}

  static SkpError json(std::string message) { return Json{std::move(message)}; }
  static SkpError handshake(std::string text) { return Handshake{std::move(text)}; }
  static SkpError connection_closed() { return ConnectionClosed{}; }

  // "json: <message>", "handshake failed: <text>" or "connection closed".
  std::string to_string() const;

  bool operator==(const SkpError&) const = default;
};

}  // namespace skelder::error
