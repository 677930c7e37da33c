#pragma once
// Where the dashboard finds the hub (the base URL its clients talk to) and
// the log target of its hub client.

#include <string>
#include <string_view>

namespace brivane::ui {

// The dashboard's log target for its hub client and bookkeeping.
inline constexpr std::string_view kNetLog = "brivane_ui::net";

}  // namespace brivane::ui

namespace brivane::ui::net {

inline constexpr std::string_view kDefaultBaseUrl = "http://127.0.0.1:5880";

// Stores the base URL unless one is stored already.
void set_base_url(std::string url);
// The stored base URL, else the default.
std::string base_url();
// The base URL followed directly by `path` ("/api/...").
std::string api_url(std::string_view path);

}  // namespace brivane::ui::net
