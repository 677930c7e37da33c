/*
 * Gives a page its quorlin object through a script, and reads what that script sends back. The
 * page's calls travel as JSON arrays whose first element names the kind; DecodeBridgeCall turns
 * them into a message, a drop count or a focus state. The script counts a call as out until its
 * taken function hears that the host took it, and holds or drops messages beyond the limits that
 * BridgeScript writes into it. Focus reports skip that hold but still count as out.
 */
#include "quorlin/bridge.hpp"

#include "quorlin/json.hpp"

namespace qrl {
namespace {

// Runs in strict mode before the page's own scripts. It keeps private
// copies of every built-in it uses, so a page that replaces globals later
// cannot change how it behaves, and builds its own JSON arrays so that no
// toJSON of the page takes part.
constexpr std::string_view kBridgeScript = R"JS((function (nativeSend) {
  'use strict';
  const G = globalThis;
  try { delete G.quorlinNativeSend; } catch (ignored) {}
  const reflectApply = Reflect.apply;
  const jsonStringify = JSON.stringify;
  const queueTask = queueMicrotask.bind(G);
  const toText = String;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const warn = console.warn.bind(console);
  const report = console.error.bind(console);
  const TypeErrorType = TypeError;
  const later = setTimeout.bind(G);
  const round = Math.round;
  const ratioGetter = (Object.getOwnPropertyDescriptor(G, 'devicePixelRatio') || {}).get;
  function pixelRatio() {
    const ratio = ratioGetter ? reflectApply(ratioGetter, G, []) : G.devicePixelRatio;
    return typeof ratio === 'number' && ratio > 0 ? ratio : 1;
  }
  const MAX_WAITING = 1024;
  // The page's messages wait here while the host has not taken OUT_CALLS of
  // the calls sent (or OUT_UNITS of their text): what Chromium carries
  // meanwhile it queues without a bound, ahead of any evaluation's answer.
  // Past HELD_UNITS waiting, a message is dropped, and the host is told how
  // many were once there is room again.
  const OUT_CALLS = OUT_CALLS_VALUE;
  const OUT_UNITS = OUT_UNITS_VALUE;
  const HELD_UNITS = HELD_UNITS_VALUE;

  const listeners = [];
  const waiting = { __proto__: null };
  let head = 0;
  let tail = 0;
  let everListened = false;
  let flushScheduled = false;
  let dropWarned = false;

  const outSizes = { __proto__: null };  // of the calls sent, by number
  let sent = 0;
  let taken = 0;
  let outUnits = 0;
  const held = { __proto__: null };
  let heldHead = 0;
  let heldTail = 0;
  let heldUnits = 0;
  let dropped = 0;

  function send(text) {
    outSizes[sent++] = text.length;
    outUnits += text.length;
    reflectApply(nativeSend, undefined, [text]);
  }
  function roomFor(size) {
    return sent === taken || (sent - taken < OUT_CALLS && outUnits + size <= OUT_UNITS);
  }
  function sendHeld() {
    while (heldTail > heldHead && roomFor(held[heldHead].length)) {
      const text = held[heldHead];
      delete held[heldHead];
      heldHead++;
      heldUnits -= text.length;
      send(text);
    }
    if (dropped > 0) {
      send('["dropped",' + dropped + ']');
      dropped = 0;
    }
  }
  function sendMessage(text) {
    if (heldTail === heldHead && dropped === 0 && roomFor(text.length)) return send(text);
    if (heldTail > heldHead && heldUnits + text.length > HELD_UNITS) {
      dropped++;
      return;
    }
    held[heldTail++] = text;
    heldUnits += text.length;
  }
  // The host took `count` more of the calls sent.
  function wasTaken(count) {
    for (let n = typeof count === 'number' ? count : 0; n > 0 && taken < sent; n--) {
      outUnits -= outSizes[taken];
      delete outSizes[taken];
      taken++;
    }
    sendHeld();
  }
  function indexOf(listener) {
    for (let i = 0; i < listeners.length; i++) if (listeners[i] === listener) return i;
    return -1;
  }
  function deliver(message) {
    const event = freeze({ data: message });
    const copy = [];
    for (let i = 0; i < listeners.length; i++) copy[i] = listeners[i];
    for (let i = 0; i < copy.length; i++) {
      try { reflectApply(copy[i], undefined, [event]); } catch (error) { report(error); }
    }
  }
  function flush() {
    flushScheduled = false;
    while (tail > head && listeners.length > 0) {
      const message = waiting[head];
      delete waiting[head];
      head++;
      deliver(message);
    }
  }
  function scheduleFlush() {
    if (flushScheduled) return;
    flushScheduled = true;
    queueTask(flush);
  }
  function dispatch(data) {
    if (everListened && listeners.length === 0) return;
    waiting[tail++] = data;
    if (tail - head > MAX_WAITING) {
      delete waiting[head];
      head++;
      if (!dropWarned) {
        dropWarned = true;
        warn('quorlin: more than ' + MAX_WAITING + ' messages are waiting for a listener; the oldest are dropped');
      }
    }
    if (listeners.length > 0) scheduleFlush();
  }
  const TEXT_TYPES = { __proto__: null, '': true, text: true, search: true, url: true, tel: true,
                       email: true, password: true, number: true };
  function focusState(element, inMainFrame) {
    const state = [false, false, false, '', 0, 0, 0, 0];
    if (!element) return state;
    const tag = toText(element.tagName || '').toLowerCase();
    let editable = element.isContentEditable === true || tag === 'textarea';
    let type = '';
    if (tag === 'input') {
      type = toText(element.getAttribute('type') || '').toLowerCase();
      editable = TEXT_TYPES[type] === true;
    }
    if (!editable) return state;
    state[0] = true;
    state[1] = tag === 'input' && type === 'password';
    state[2] = element.hasAttribute('readonly') || element.hasAttribute('disabled');
    state[3] = toText(element.getAttribute('inputmode') || '');
    if (inMainFrame) {
      // In pixels, as the host reads them: CSS pixels times the ratio.
      const r = element.getBoundingClientRect();
      const ratio = pixelRatio();
      state[4] = round(r.x * ratio); state[5] = round(r.y * ratio);
      state[6] = round(r.width * ratio); state[7] = round(r.height * ratio);
    }
    return state;
  }
  let focusPending = false;
  function reportFocus() {
    focusPending = false;
    let state;
    try {
      let element = G.document.activeElement;
      let inMainFrame = true;
      while (element && (element.tagName === 'IFRAME' || element.tagName === 'FRAME')) {
        inMainFrame = false;
        let inner = null;
        try { inner = element.contentDocument && element.contentDocument.activeElement; } catch (ignored) {}
        element = inner;
      }
      state = focusState(element, inMainFrame);
    } catch (ignored) {
      state = focusState(null, false);
    }
    send('["focusedNode",' + state[0] + ',' + state[1] + ',' + state[2] + ',' + jsonStringify(state[3]) + ',' +
         state[4] + ',' + state[5] + ',' + state[6] + ',' + state[7] + ']');
  }
  function focusChanged() {
    if (focusPending) return;
    focusPending = true;
    later(reportFocus, 0);
  }
  G.addEventListener('focusin', focusChanged, true);
  G.addEventListener('focusout', focusChanged, true);

  const page = freeze({
    protocolVersion: 1,
    postMessage(data) {
      if (typeof data !== 'string') throw new TypeErrorType('quorlin.postMessage requires a string');
      sendMessage('["message",' + jsonStringify(data) + ']');
    },
    addEventListener(type, listener) {
      if (type !== 'message' || typeof listener !== 'function' || indexOf(listener) >= 0) return;
      listeners[listeners.length] = listener;
      everListened = true;
      scheduleFlush();
    },
    removeEventListener(type, listener) {
      if (type !== 'message') return;
      const at = indexOf(listener);
      if (at < 0) return;
      for (let i = at; i + 1 < listeners.length; i++) listeners[i] = listeners[i + 1];
      listeners.length = listeners.length - 1;
    },
  });
  defineProperty(G, 'quorlin', { __proto__: null, value: page, enumerable: false, configurable: false,
                                 writable: false });
  return freeze({ __proto__: null, dispatch: dispatch, taken: wasTaken });
}))JS";

// Wraps the element in a one-field object so that FieldInt, which reads named fields, can be used
// on an array element, with 0 as the fallback.
std::int32_t ElementInt(const Json& value) {
  Json holder = Json::object();
  holder["v"] = value;
  return FieldInt(holder, "v", 0);
}

}  // namespace

// Yields a parenthesised function expression, not a finished call: the caller has to invoke it
// with the native send function and keep the returned object, whose dispatch brings messages to
// the page and whose taken frees room for its calls. Messages to the page wait for its first
// listener, the newest 1024 at most; once a page has listened and removed its last listener, new
// ones are discarded.
std::string BridgeScript() {
  std::string script(kBridgeScript);
  // Replaces the first occurrence only, which is enough because each placeholder stands once in
  // the script. A name that is missing there makes find return npos, and replace then throws
  // std::out_of_range, so a placeholder has to be renamed in both places.
  auto put = [&](std::string_view name, std::size_t value) {
    script.replace(script.find(name), name.size(), std::to_string(value));
  };
  // A message goes out while fewer than this many calls are out: a limit of 4 would let the fourth
  // go and hold the fifth until the host takes one.
  put("OUT_CALLS_VALUE", kBridgeOutCalls);
  // Counted in UTF-16 units of the JSON text, not in bytes. A message larger than the whole limit
  // still goes once nothing is out, because roomFor then ignores the size; otherwise it would
  // block those behind it for good.
  put("OUT_UNITS_VALUE", kBridgeOutUnits);
  // The first message to wait is kept whatever its size. Later ones that would pass this limit are
  // only counted, and the count goes to the host as one dropped call the next time it reports
  // calls taken.
  put("HELD_UNITS_VALUE", kBridgeHeldUnits);
  return script;
}

// Gives a default BridgeCall for text that is not a JSON array starting with a string, for an
// unknown name and for too few elements; extra elements are ignored. For example, ["message","hi"]
// becomes a BridgeMessage holding hi.
BridgeCall DecodeBridgeCall(std::string_view payload) {
  // The page's texts, written by its JSON.stringify, may hold lone surrogates.
  std::string text(payload);
  // Has to come before the parse: a lone surrogate escape is an error to the JSON parser, so the
  // whole message would be lost for one bad character.
  ReplaceLoneSurrogateEscapes(text);
  Json value = ParseJson(text);
  // The tests run from left to right, so value[0] is read only once the value is known to be an
  // array with an element in it.
  if (value.is_discarded() || !value.is_array() || value.empty() || !value[0].is_string()) return {};
  const std::string name = value[0].get<std::string>();
  // Neither helper checks the index, so the size has to be tested before they are called. An
  // element of the wrong type reads as empty text or false instead of spoiling the whole call.
  auto textAt = [&](std::size_t i) { return value[i].is_string() ? value[i].get<std::string>() : std::string(); };
  auto flag = [&](std::size_t i) { return value[i].is_boolean() && value[i].get<bool>(); };
  if (name == "message" && value.size() >= 2 && value[1].is_string()) return BridgeMessage{value[1].get<std::string>()};
  // The unsigned test keeps negative and fractional counts out, so the conversion below cannot
  // wrap; ["dropped",3] gives a count of 3.
  if (name == "dropped" && value.size() >= 2 && value[1].is_number_unsigned())
    return BridgeDropped{value[1].get<std::uint64_t>()};
  // Nine elements are the name and the eight values of focusState in the script. They are matched
  // by position alone, so a change of order there has to be made here too.
  if (name == "focusedNode" && value.size() >= 9) {
    FocusedNode node;
    node.editable = flag(1);
    node.password = flag(2);
    node.readOnly = flag(3);
    node.inputMode = textAt(4);
    // The script has already turned the rectangle into pixels: a left edge at 100 CSS pixels with
    // a ratio of 1.5 arrives as 150. For a field inside a frame all four values are 0, as the
    // script measures only elements of the main document.
    node.x = ElementInt(value[5]);
    node.y = ElementInt(value[6]);
    node.width = ElementInt(value[7]);
    node.height = ElementInt(value[8]);
    return node;
  }
  return {};
}

// Meant for outcomes without a value; kValue gives an empty string. The switch has no default, so
// a compiler that checks enum switches can point out a kind added later.
std::string EvaluateFailureText(const EvaluateOutcome& outcome) {
  switch (outcome.kind) {
    case EvaluateOutcome::Kind::kNoScriptContext: return "quorlin: the page has no script context";
    case EvaluateOutcome::Kind::kThrew:
      // The page's own message is passed on without a prefix. An empty one would leave the game
      // with a blank error, so it gets the same words as kFailed.
      return outcome.message.empty() ? std::string("evaluation failed") : outcome.message;
    case EvaluateOutcome::Kind::kFailed: return "evaluation failed";
    case EvaluateOutcome::Kind::kTooLarge: return std::string(kResultTooLargeText);
    // The detail is added only when there is one: a message of "cycle" ends the text with "
    // (cycle)".
    case EvaluateOutcome::Kind::kUnserialisable:
      return "quorlin: the evaluation's value cannot be serialised as JSON" +
             (outcome.message.empty() ? std::string() : " (" + outcome.message + ")");
    case EvaluateOutcome::Kind::kPageGone: return "quorlin: the page went away before the evaluation was answered";
    case EvaluateOutcome::Kind::kTimedOut:
      return "quorlin: the page did not answer the evaluation within " + std::to_string(kEvaluationSeconds) + " s";
    case EvaluateOutcome::Kind::kValue: break;
  }
  return {};
}

}  // namespace qrl
