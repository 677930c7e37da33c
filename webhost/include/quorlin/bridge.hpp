#pragma once

// The page bridge: the script that gives every main-frame document its
// `quorlin` object, and the host's reading of what that script sends.
//
// The script is one function expression taking the page-to-host function
// (a function of one string). It returns { dispatch, settle } to the
// engine, which calls dispatch(text) for "postMessage" and
// settle(requestId, value) after evaluating a script. Everything the page
// side sends is one JSON array text: ["message", data],
// ["evaluateResult", requestId, ok, text] or
// ["focusedNode", editable, password, readOnly, inputMode, x, y, width, height].

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "quorlin/engine.hpp"

namespace qrl {

inline constexpr std::string_view kBridgeBindingName = "quorlinNativeSend";
inline constexpr std::size_t kBridgeMaxWaiting = 1024;
inline constexpr std::string_view kResultTooLargeText = "quorlin: the evaluation result exceeds the 64 MiB message limit";

std::string_view BridgeScript();

struct BridgeMessage {
  std::string data;
};
struct BridgeEvaluateResult {
  std::int32_t requestId = 0;
  bool ok = false;
  std::string text;
};
using BridgeCall = std::variant<std::monostate, BridgeMessage, BridgeEvaluateResult, FocusedNode>;

// What a page-to-host call says; monostate for anything malformed.
BridgeCall DecodeBridgeCall(std::string_view payload);

// The texts of evaluations that end on the host's side.
std::string EvaluateFailureText(const EvaluateOutcome& outcome);

}  // namespace qrl
