#pragma once
// The scripts the engine puts into every new document before the page's own
// scripts.
//
// The page's world gets the host's page bridge: `quorlin` on the main
// frame's window, the bridge's page-to-host function and the translation of
// app:// addresses in the requests the page starts. The bridge's dispatch
// and taken are handed to the engine only in exchange for a key that each
// document makes from the system's random source and tells the engine
// through the binding as "#" + 64 hexadecimal digits; the page never sees it.
// Every later call of the bridge begins with that key: a call without it
// (from a page that got hold of the binding) is dropped.
//
// A world of the engine's own, which the page cannot reach, reports what the
// DevTools protocol has no events for (title, cursor, unhandled keys,
// composition bounds) through a binding that exists only there. It listens
// to events the user's input caused, never to those a script dispatched.
//
// Both carry their texts to the engine in pieces small enough for the
// DevTools link whatever the escaping (see `CallAssembler`), and a text over
// the limit is not carried at all: a notice with its size and beginning
// goes instead.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qrl::cdp {

struct PageScriptNames {
  std::string bridge_binding;  // the page world's binding, taken by the script
  std::string engine_binding;  // the engine world's binding
  std::string pair_name;       // where the key-guarded dispatch/taken pair sits
  std::string scheme = "app";
  std::string served_domain;   // app://h/p is requested as http://h.<served_domain>/p
};

struct PageScripts {
  std::string page_world;    // evaluated in the page's own world
  std::string engine_world;  // evaluated in the engine's world
};

// `call_limit` is the largest text, in UTF-8 bytes as the host sends it on,
// that is carried.
PageScripts MakePageScripts(const PageScriptNames& names, const std::string& bridge_script, std::size_t call_limit);

// Pieces of one text come as "+" + piece, the last (or only) one as
// "=" + piece; a text over the limit comes as "!" + JSON [bytes, beginning].
// A text is JSON, and its size is counted as the host sends it on
// (`SentJsonBytes`: a lone surrogate's escape as the 3 bytes of U+FFFD).
class CallAssembler {
public:
  explicit CallAssembler(std::size_t limit) : limit_(limit) {}
  struct Call {
    std::string text;     // the whole text, or the beginning of one too large
    std::size_t too_large = 0;  // its size in bytes when it was too large; 0 otherwise
  };
  // Takes one binding payload; gives the call it completes, if any.
  std::optional<Call> Take(std::string_view payload);
  void Reset() {
    partial_.clear();
    partial_bytes_ = 0;
    overflow_ = false;
  }
  // Whether pieces of a text came and its last one has not.
  bool partial() const { return !partial_.empty() || overflow_; }

private:
  std::size_t limit_;
  std::string partial_;
  std::size_t partial_bytes_ = 0;  // of partial_ as the host sends it on
  bool overflow_ = false;
};

}  // namespace qrl::cdp
