/*
 * Builds the two scripts that run in a page, one for the page's own world and one for the
 * engine's, and puts back together the texts they send. Fill pastes the shared carrying code, the
 * names and the limit into each template. In the page, carry cuts a long text into pieces, each
 * with a mark in front: "+" when more follow, "=" on the last or only one, "!" for a notice that
 * the text was too long. CallAssembler::Take reads those marks at the other end. The pieces bear
 * no number, so they must reach it in the order they were sent, and a change to the marks must be
 * made on both sides.
 */
#include "page_script.hpp"

#include "quorlin/json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace qrl::cdp {

namespace {

// Shared by both worlds: private copies of what the carrying uses, taken
// before any script of the page runs.
constexpr const char* kCarry = R"JS(
  const apply = Reflect.apply;
  const toText = String;
  const stringify = JSON.stringify;
  const sliceText = String.prototype.slice;
  const unitAt = String.prototype.charCodeAt;
  const LIMIT = CALL_LIMIT;
  const PIECE = 1048576;
  // A long text's first piece is short, so that the engine knows at once
  // that the rest is on its way (each of the others may take it a second
  // to read on a busy machine, while the browser waits to carry more).
  const FIRST = 1024;
  // UTF-8 bytes of a JSON text as the host sends it on (pairs of
  // surrogates are one code point; the escape JSON.stringify writes for a
  // lone surrogate reaches the game as U+FFFD, 3 bytes).
  const hexAt = (text, at) => {
    const c = apply(unitAt, text, [at]);
    return c >= 0x30 && c <= 0x39 ? c - 0x30 : c >= 0x61 && c <= 0x66 ? c - 0x57 : c >= 0x41 && c <= 0x46 ? c - 0x37 : -1;
  };
  const escapedSurrogate = (text, at) => {
    if (at + 5 >= text.length || apply(unitAt, text, [at + 1]) !== 0x75) return false;
    const a = hexAt(text, at + 2), b = hexAt(text, at + 3);
    return a === 13 && b >= 8 && hexAt(text, at + 4) >= 0 && hexAt(text, at + 5) >= 0;
  };
  const utf8Bytes = (text) => {
    let bytes = 0;
    for (let i = 0; i < text.length; i++) {
      const c = apply(unitAt, text, [i]);
      if (c === 0x5C) {
        if (escapedSurrogate(text, i)) { bytes += 3; i += 5; }
        else { bytes += 2; i++; }  // the escaped unit is ASCII
      }
      else if (c < 0x80) bytes += 1;
      else if (c < 0x800) bytes += 2;
      else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.length &&
               (apply(unitAt, text, [i + 1]) & 0xFC00) === 0xDC00) { bytes += 4; i++; }
      else bytes += 3;
    }
    return bytes;
  };
  const highSurrogate = (text, at) => { const c = apply(unitAt, text, [at]); return c >= 0xD800 && c < 0xDC00; };
  const carry = (binding, value) => {
    const text = toText(value);
    const n = text.length;
    if (n * 3 > LIMIT) {
      const bytes = utf8Bytes(text);
      if (bytes > LIMIT) {
        let end = n < 64 ? n : 64;
        if (end < n && highSurrogate(text, end - 1)) end--;
        binding("!" + stringify([bytes, apply(sliceText, text, [0, end])]));
        return;
      }
    }
    if (n <= PIECE) { binding("=" + text); return; }
    for (let at = 0; at < n;) {
      const size = at === 0 ? FIRST : PIECE;
      let end = at + size < n ? at + size : n;
      if (end < n && highSurrogate(text, end - 1)) end--;
      binding((end < n ? "+" : "=") + apply(sliceText, text, [at, end]));
      at = end;
    }
  };
)JS";

constexpr const char* kPageWorld = R"JS(
(() => {
  "use strict";
  const g = globalThis;
  const native = (() => {
    const f = g[BRIDGE];
    try { delete g[BRIDGE]; } catch (_) {}
    return typeof f === "function" ? f : null;
  })();
  if (g.top !== g || !native) return;
  const defineProperty = Object.defineProperty;
  if (Object.getOwnPropertyDescriptor(g, PAIR)) return;  // the bridge is in place already
  // This document's own key, told to the engine through the binding (whose
  // calls the page can neither make nor see).
  const random = new Uint8Array(32);
  crypto.getRandomValues(random);
  let key = "";
  for (let i = 0; i < random.length; i++) key += (random[i] < 16 ? "0" : "") + random[i].toString(16);
CARRY
  // app:// addresses in what the page requests itself: the engine serves
  // them under the reserved names.
  const lower = String.prototype.toLowerCase;
  const served = (url) => {
    const text = toText(url);
    if (apply(lower, apply(sliceText, text, [0, SCHEME.length + 3]), []) !== SCHEME + "://") return null;
    let end = SCHEME.length + 3;
    while (end < text.length && text[end] !== "/" && text[end] !== "?" && text[end] !== "#") end++;
    const host = apply(lower, apply(sliceText, text, [SCHEME.length + 3, end]), []);
    if (!host) return null;
    for (let i = 0; i < host.length; i++) if (host[i] === ":" || host[i] === "@" || host[i] === "\\") return null;
    const rest = apply(sliceText, text, [end]);
    return "http://" + host + "." + DOMAIN + (rest === "" ? "/" : rest[0] === "/" ? rest : "/" + rest);
  };
  const RequestType = g.Request;
  const URLType = g.URL;
  const realFetch = g.fetch;
  if (typeof realFetch === "function") {
    g.fetch = function fetch(input, init) {
      let target = input;
      if (typeof input === "string" || (URLType && input instanceof URLType)) {
        const s = served(input);
        if (s) target = s;
      } else if (RequestType && input instanceof RequestType) {
        const s = served(input.url);
        if (s) target = new RequestType(s, input);
      }
      return apply(realFetch, this, [target, init]);
    };
  }
  const XHR = g.XMLHttpRequest;
  if (XHR && XHR.prototype && typeof XHR.prototype.open === "function") {
    const realOpen = XHR.prototype.open;
    XHR.prototype.open = function open() {
      const args = [];
      for (let i = 0; i < arguments.length; i++) args[i] = arguments[i];
      if (args.length > 1) {
        const s = served(args[1]);
        if (s) args[1] = s;
      }
      return apply(realOpen, this, args);
    };
  }

  let pair = null;
  try {
    const make = (BRIDGE_SCRIPT);
    if (typeof make === "function") {
      // Each call begins with the key: the binding itself may reach the
      // page (a session that is renewed gives it to the running document
      // again), and what the page sends through it without the key is
      // dropped by the engine.
      const signed = (piece) => native(key + piece);
      const made = make((text) => carry(signed, text));
      if (made && typeof made === "object") pair = made;
    }
  } catch (e) { try { console.error(e); } catch (_) {} }
  if (!pair) return;
  // The engine takes the pair with the key, in a call of its own whose
  // receiver is this window, on this own property: nothing the page defines
  // takes part.
  defineProperty(g, PAIR, { value: (k) => (k === key ? pair : undefined), configurable: false, enumerable: false,
                            writable: false });
  native("#" + key);
})();
//# sourceURL=quorlin://bridge.js
)JS";

// Messages to the engine are JSON arrays [kind, value]:
//   ["title", text]  ["cursor", css cursor]  ["key", [code, modifiers (host
//   bits), inEditable]]  ["ime", [x, y, width, height]]
constexpr const char* kEngineWorld = R"JS(
(() => {
  "use strict";
  const g = globalThis;
  const engine = g[ENGINE];
  if (g.top !== g || typeof engine !== "function") return;
CARRY
  const post = (kind, value) => { try { carry(engine, stringify([kind, value])); } catch (_) {} };

  const editable = (el) => {
    if (!el || el.nodeType !== 1) return false;
    if (el.isContentEditable) return true;
    const tag = el.tagName;
    if (tag === "TEXTAREA") return true;
    if (tag !== "INPUT") return false;
    const type = (el.getAttribute("type") || "text").toLowerCase();
    return !["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"].includes(type);
  };
  const box = (r) => [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];

  // The rectangle of the character before the caret: a range over it in an
  // editable element, and in a text field a copy of the field's text laid
  // out alike, since a range cannot reach into a field.
  const caretCharacter = (el) => {
    if (el.tagName === "INPUT" || el.tagName === "TEXTAREA") {
      const end = el.selectionEnd;
      if (typeof end !== "number" || end < 1) return null;
      const style = getComputedStyle(el);
      const copy = document.createElement("div");
      const s = copy.style;
      for (const name of ["boxSizing", "width", "height", "paddingTop", "paddingRight", "paddingBottom",
                          "paddingLeft", "borderTopWidth", "borderRightWidth", "borderBottomWidth",
                          "borderLeftWidth", "borderStyle", "fontFamily", "fontSize", "fontStyle",
                          "fontWeight", "fontVariant", "fontStretch", "letterSpacing", "wordSpacing",
                          "lineHeight", "textTransform", "textIndent", "tabSize", "direction"])
        s[name] = style[name];
      s.position = "fixed";
      s.left = "0px";
      s.top = "0px";
      s.visibility = "hidden";
      s.overflow = "hidden";
      s.whiteSpace = el.tagName === "TEXTAREA" ? "pre-wrap" : "pre";
      s.overflowWrap = el.tagName === "TEXTAREA" ? "break-word" : "normal";
      copy.textContent = el.value.substring(0, end - 1);
      const mark = document.createElement("span");
      mark.textContent = el.value.substring(end - 1, end);
      copy.appendChild(mark);
      (document.body || document.documentElement).appendChild(copy);
      const outer = copy.getBoundingClientRect();
      const inner = mark.getBoundingClientRect();
      copy.remove();
      const field = el.getBoundingClientRect();
      return { left: field.left + inner.left - outer.left - el.scrollLeft,
               top: field.top + inner.top - outer.top - el.scrollTop, width: inner.width, height: inner.height };
    }
    const selection = getSelection();
    if (!selection || selection.rangeCount === 0) return null;
    const caret = selection.getRangeAt(0);
    const node = caret.endContainer;
    const offset = caret.endOffset;
    if (node.nodeType !== 3 || offset < 1) return null;
    const range = document.createRange();
    range.setStart(node, offset - 1);
    range.setEnd(node, offset);
    return range.getBoundingClientRect();
  };

  let title = null;
  const checkTitle = () => {
    const t = document.title;
    if (t !== title) { title = t; post("title", t); }
  };
  const watchTitle = () => {
    checkTitle();
    new MutationObserver(checkTitle).observe(document, { subtree: true, childList: true, characterData: true });
  };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", watchTitle, { once: true });
  else watchTitle();

  let cursor = "";
  addEventListener("mousemove", (e) => {
    if (!e.isTrusted) return;
    let c = "default";
    try {
      const el = e.target && e.target.nodeType === 1 ? e.target : null;
      c = el ? getComputedStyle(el).cursor : "default";
      if (c === "auto") c = editable(el) ? "text" : "default";
    } catch (_) {}
    if (c !== cursor) { cursor = c; post("cursor", c); }
  }, { capture: true, passive: true });

  addEventListener("keydown", (e) => {
    if (!e.isTrusted || !e.code) return;  // a script's own events, or the engine's edit commands
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0);
    const inEditable = editable(e.target);
    setTimeout(() => { if (!e.defaultPrevented) post("key", [e.code, mods, inEditable]); }, 0);
  }, true);

  // A WebGL context lost as Chromium's GPU process ended (the engine ends it
  // with a page whose draw holds it) is given back once a new one runs, so
  // that the page draws again.
  addEventListener("webglcontextlost", (e) => { if (e.isTrusted) e.preventDefault(); }, true);

  // Measured once the composition's text is in the document (the update
  // event comes before it).
  document.addEventListener("compositionupdate", (e) => {
    if (!e.isTrusted || !e.target || e.target.nodeType !== 1) return;
    const el = e.target;
    setTimeout(() => {
      let r = null;
      try { r = caretCharacter(el); } catch (_) {}
      post("ime", box(r || el.getBoundingClientRect()));
    }, 0);
  }, true);
})();
//# sourceURL=quorlin://engine.js
)JS";

// Replaces from left to right and goes on after the text it put in, so a replacement that holds
// the searched text is not replaced again: "a" to "aa" in "ba" gives "baa" and ends. It knows no
// word boundaries, so a match inside a longer word counts too. The searched text must not be
// empty, since that is found at every place and the loop would not end.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// Each pass searches the whole script, with what earlier passes put in, so the order matters and a
// name must not hold the placeholder of a later pass. BRIDGE_SCRIPT goes before BRIDGE, which is
// its beginning and would otherwise leave a stray "_SCRIPT" behind.
std::string Fill(std::string script, const PageScriptNames& names, std::size_t call_limit,
                 const std::string& bridge_script) {
  // The bridge goes in last, so that no name in it is replaced.
  ReplaceAll(script, "BRIDGE_SCRIPT", "\x01");
  // Before CALL_LIMIT, which stands in the carrying code itself and would stay there unfilled if
  // the two were swapped.
  ReplaceAll(script, "CARRY", kCarry);
  // The limit counts UTF-8 bytes. A UTF-16 unit takes at most 3 of them, so carry counts the bytes
  // only when three times the length passes the limit: at a limit of 300, a text of 100 units goes
  // out uncounted and one of 101 is counted first.
  ReplaceAll(script, "CALL_LIMIT", std::to_string(call_limit));
  // Dumped as JSON, a name arrives quoted and escaped, and so stands in the script as a string
  // literal: app becomes "app", and SCHEME.length reads "app".length, which is 3.
  ReplaceAll(script, "ENGINE", nlohmann::json(names.engine_binding).dump());
  ReplaceAll(script, "BRIDGE", nlohmann::json(names.bridge_binding).dump());
  ReplaceAll(script, "PAIR", nlohmann::json(names.pair_name).dump());
  ReplaceAll(script, "SCHEME", nlohmann::json(names.scheme).dump());
  ReplaceAll(script, "DOMAIN", nlohmann::json(names.served_domain).dump());
  // The bridge lands between parentheses, so it must be an expression. The line breaks keep a
  // closing // comment in it from swallowing the parenthesis. It is pasted as source: a syntax
  // error in it stops the whole page script, and the try around it catches only what it throws as
  // it runs. With "null" for an empty bridge, make is no function and no pair is offered.
  ReplaceAll(script, "\x01", bridge_script.empty() ? std::string("null") : "\n" + bridge_script + "\n");
  return script;
}

}  // namespace

// The page's script comes first in the result, the engine's second. Both carry their own copy of
// the carrying code with the same limit; the engine's template has no place for a bridge, so it is
// given an empty one.
PageScripts MakePageScripts(const PageScriptNames& names, const std::string& bridge_script, std::size_t call_limit) {
  return {Fill(kPageWorld, names, call_limit, bridge_script), Fill(kEngineWorld, names, call_limit, {})};
}

// Takes one call of a binding and gives a text back once its last piece is in; until then, and for
// a malformed or dropped one, nullopt. An ASCII text of 2,500,000 characters within the limit
// comes as "+" with 1,024, "+" with 1,048,576 twice and "=" with the remaining 401,824, and only
// the fourth call returns it. What is gathered is kept between calls, so texts from two senders
// must not be mixed in one assembler.
std::optional<CallAssembler::Call> CallAssembler::Take(std::string_view payload) {
  // The mark is read from the first character, which an empty payload does not have.
  if (payload.empty()) return std::nullopt;
  const char mark = payload[0];
  payload.remove_prefix(1);
  if (mark == '!') {
    // carry sends a notice in place of pieces, so any still held belong to a text whose end never
    // came.
    Reset();
    std::string text(payload);
    ReplaceLoneSurrogateEscapes(text);  // the beginning of a page's text
    auto notice = nlohmann::json::parse(text, nullptr, false);
    // The form is [bytes, beginning of the text]. With exceptions off, a failed parse gives a
    // discarded value, which is no array and ends here too; so does a negative or fractional
    // count.
    if (!notice.is_array() || notice.size() != 2 || !notice[0].is_number_unsigned() || !notice[1].is_string())
      return std::nullopt;
    // The count is at least 1, because 0 in this place marks a text that arrived whole.
    return Call{notice[1].get<std::string>(), std::max<std::size_t>(1, notice[0].get<std::size_t>())};
  }
  // Any other mark leaves the pieces gathered so far as they are.
  if (mark != '+' && mark != '=') return std::nullopt;
  // One piece is at most 3 MiB of UTF-8; the whole stays within the limit,
  // counted as the host sends it on (an escape cut between two pieces is
  // counted as it comes, a few bytes apart).
  const std::size_t bytes = overflow_ ? 0 : SentJsonBytes(payload);
  // Checked before the piece is added. With a limit of 16 MiB the sum may reach 20 MiB exactly;
  // one byte more drops the text.
  if (!overflow_ && partial_bytes_ + bytes > limit_ + (std::size_t{4} << 20)) {
    // Stays set until the "=" piece. A mark tells where a text ends but not where it starts, so
    // without the flag the remaining pieces would be gathered and returned as a whole text that
    // lacks its beginning.
    overflow_ = true;
    partial_.clear();
    // clear() alone keeps the capacity; this asks for the memory back while the rest of the
    // dropped text is still coming.
    partial_.shrink_to_fit();
  }
  if (!overflow_) {
    partial_.append(payload);
    // Kept apart from the length of partial_, since an escape can count for fewer bytes than it
    // has characters here.
    partial_bytes_ += bytes;
  }
  if (mark == '+') return std::nullopt;
  // Read before Reset, which readies the assembler for the next text.
  const bool dropped = overflow_;
  // Moved out before Reset as well. A lone "=" gives an empty text here, which is a call and not
  // nullopt.
  Call call{std::move(partial_), 0};
  Reset();
  if (dropped) return std::nullopt;
  return call;
}

}  // namespace qrl::cdp
