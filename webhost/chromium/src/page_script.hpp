#pragma once
// The script the engine puts into every new document before the page's own
// scripts: it installs the host's page bridge in the main frame and reports
// what the DevTools protocol has no events for (title, cursor, unhandled
// keys, composition bounds) through a binding of the
// engine's own.

#include <string>

namespace qrl::cdp {

// `engine_binding` and `bridge_binding` are the global functions the
// engine's bindings install; `pair_name` is where the bridge's dispatch and
// settle are kept for the engine.
std::string MakePageScript(const std::string& bridge_script, const std::string& bridge_binding,
                           const std::string& engine_binding, const std::string& pair_name);

}  // namespace qrl::cdp
