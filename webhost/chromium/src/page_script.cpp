#include "page_script.hpp"

#include <nlohmann/json.hpp>

namespace qrl::cdp {

namespace {

// Messages to the engine are JSON arrays [kind, value]:
//   ["title", text]  ["cursor", css cursor]  ["key", [code, modifiers (host
//   bits), inEditable]]  ["ime", [x, y, width, height]]
// (The host's own bridge script reports the focused element.)
constexpr const char* kScript = R"JS(
(() => {
  "use strict";
  const g = globalThis;
  const take = (name) => {
    const f = g[name];
    try { delete g[name]; } catch (_) {}
    return typeof f === "function" ? f : null;
  };
  const engine = take(ENGINE);
  const native = take(BRIDGE);
  if (g.top !== g || !engine) return;
  const stringify = JSON.stringify;
  const post = (kind, value) => { try { engine(stringify([kind, value])); } catch (_) {} };

  // The page bridge.
  try {
    const make = (BRIDGE_SCRIPT);
    if (typeof make === "function" && native) {
      const pair = make((text) => native(String(text)));
      if (pair && typeof pair === "object")
        // Where the engine finds dispatch and settle (again, after it renews its session).
        Object.defineProperty(g, PAIR, { value: pair, configurable: false, enumerable: false, writable: false });
    }
  } catch (e) { try { console.error(e); } catch (_) {} }

  const editable = (el) => {
    if (!el || el.nodeType !== 1) return false;
    if (el.isContentEditable) return true;
    const tag = el.tagName;
    if (tag === "TEXTAREA") return true;
    if (tag !== "INPUT") return false;
    const type = (el.getAttribute("type") || "text").toLowerCase();
    return !["button", "checkbox", "color", "file", "hidden", "image", "radio", "range", "reset", "submit"].includes(type);
  };
  const box = (el) => {
    const r = el.getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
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
    let c = "default";
    try {
      const el = e.target && e.target.nodeType === 1 ? e.target : null;
      c = el ? getComputedStyle(el).cursor : "default";
      if (c === "auto") c = editable(el) ? "text" : "default";
    } catch (_) {}
    if (c !== cursor) { cursor = c; post("cursor", c); }
  }, { capture: true, passive: true });

  addEventListener("keydown", (e) => {
    if (!e.code) return;  // the engine's own edit commands, not a key
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0);
    const inEditable = editable(e.target);
    setTimeout(() => { if (!e.defaultPrevented) post("key", [e.code, mods, inEditable]); }, 0);
  }, true);

  document.addEventListener("compositionupdate", (e) => {
    if (e.target && e.target.nodeType === 1) post("ime", box(e.target));
  }, true);
})();
//# sourceURL=quorlin://bridge.js
)JS";

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

std::string MakePageScript(const std::string& bridge_script, const std::string& bridge_binding,
                           const std::string& engine_binding, const std::string& pair_name) {
  std::string script = kScript;
  ReplaceAll(script, "ENGINE", nlohmann::json(engine_binding).dump());
  ReplaceAll(script, "BRIDGE_SCRIPT", "\x01");
  ReplaceAll(script, "BRIDGE", nlohmann::json(bridge_binding).dump());
  ReplaceAll(script, "PAIR", nlohmann::json(pair_name).dump());
  ReplaceAll(script, "\x01", bridge_script.empty() ? std::string("null") : "\n" + bridge_script + "\n");
  return script;
}

}  // namespace qrl::cdp
