#pragma once

// The page bridge: the script that gives every main-frame document its
// `quorlin` object, and the host's reading of what that script sends.
//
// The script is one function expression taking the page-to-host function
// (a function of one string). It returns { dispatch, taken } to the engine,
// which calls dispatch(text) for "postMessage" and taken(count) as it takes
// the script's calls (every one, whatever it holds). Evaluations are settled
// and answered by the engine, never through the bridge. Everything the page
// side sends is one JSON array text: ["message", data],
// ["focusedNode", editable, password, readOnly, inputMode, x, y, width, height]
// or ["dropped", count] (page messages dropped at the page).
//
// The page's messages are held back while kBridgeOutCalls calls (or
// kBridgeOutUnits UTF-16 units of them) are not yet taken, so that what
// waits in the engine for the host stays small and an evaluation's answer
// comes soon; past kBridgeHeldUnits held, a message is
// dropped and counted.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "quorlin/engine.hpp"

namespace qrl {

inline constexpr std::string_view kBridgeBindingName = "quorlinNativeSend";
inline constexpr std::size_t kBridgeMaxWaiting = 1024;
inline constexpr std::size_t kBridgeOutCalls = 256;
inline constexpr std::size_t kBridgeOutUnits = std::size_t{1} << 20;
inline constexpr std::size_t kBridgeHeldUnits = std::size_t{8} << 20;
inline constexpr std::string_view kResultTooLargeText = "quorlin: the evaluation result exceeds the 64 MiB message limit";

std::string BridgeScript();

struct BridgeMessage {
  std::string data;
};
struct BridgeDropped {
  std::uint64_t count = 0;
};
using BridgeCall = std::variant<std::monostate, BridgeMessage, FocusedNode, BridgeDropped>;

// What a page-to-host call says; monostate for anything malformed.
BridgeCall DecodeBridgeCall(std::string_view payload);

// The texts of evaluations that end on the host's side.
std::string EvaluateFailureText(const EvaluateOutcome& outcome);

}  // namespace qrl
