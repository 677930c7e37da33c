#pragma once
// The dashboard's HTTP client in the browser: each request goes out through
// the browser's own HTTP stack (emscripten_fetch) and completes on the
// page's event loop, between frames.

#include "brivane/ui/http.hpp"

namespace brivane::web {

class FetchHttpClient final : public ui::net::HttpClient {
 public:
  void fetch(ui::net::HttpRequest request, ui::net::HttpCallback done) override;
};

// The headers of a reply as the browser lists them ("name: value" lines).
ui::net::Headers parse_header_lines(std::string_view text);

}  // namespace brivane::web
