#pragma once
// The dashboard's browser build, its page and the hub's icons, carried in the
// program (made at build time) and served from there: each answer points at
// the program's own bytes, nothing is read from disk or copied.
//
// The page and the browser build's two files are also carried in gzip,
// compressed at build time: a client whose Accept-Encoding takes gzip gets
// that form (Content-Encoding: gzip), any other the file as it is; both
// answers carry Vary: Accept-Encoding (http/accept_encoding.hpp). The
// answers have no ETag and take no ranges.
//
// A hub built without the browser build serves a page at `/` that says so,
// and has no routes for the module and its WebAssembly file (404).

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <string_view>

#include "brivane/app/actors/web/http/accept_encoding.hpp"
#include "brivane/app/actors/web/http/message.hpp"

namespace brivane::actors::web::http {
class Router;
}

namespace brivane::actors::web::routes::ui_assets {

inline constexpr std::string_view kHtml = "text/html; charset=utf-8";
inline constexpr std::string_view kJavaScript = "application/javascript";
inline constexpr std::string_view kWasm = "application/wasm";
inline constexpr std::string_view kIco = "image/x-icon";
inline constexpr std::string_view kPng = "image/png";

// The carried files; every view is of bytes that live as long as the
// program.
struct Files {
  std::string_view page;  // the dashboard's page, or the not-built page
  std::string_view ui_js;
  std::string_view ui_wasm;
  std::string_view favicon_ico;
  std::string_view favicon_png;
  std::string_view apple_touch_icon;
  bool browser_build = false;  // the module and its WebAssembly file are there
  // The gzip forms of the page, the module and the WebAssembly file; empty
  // when a file has none (not built, or gzip makes it no smaller).
  std::string_view page_gzip;
  std::string_view ui_js_gzip;
  std::string_view ui_wasm_gzip;
};

// The files built into this program.
const Files& embedded();

// 200 with the content type and the bytes as they are, not copied.
http::Response file_response(std::string_view content_type, std::string_view bytes);
// The icons are plain files.
http::Response icon_response(std::string_view content_type, std::string_view bytes);

// The file in the coding asked for, when it has a gzip form: the gzip bytes
// with Content-Encoding: gzip, or the bytes as they are; Vary:
// Accept-Encoding either way. Without a gzip form, `file_response`.
http::Response coded_response(std::string_view content_type, std::string_view bytes, std::string_view gzip,
                              http::Coding coding);

http::Response get_index_page(const Files& files = embedded(), http::Coding coding = http::Coding::identity);
http::Response get_ui_js(const Files& files = embedded(), http::Coding coding = http::Coding::identity);
http::Response get_ui_wasm(const Files& files = embedded(), http::Coding coding = http::Coding::identity);
http::Response get_favicon_ico(const Files& files = embedded());
http::Response get_favicon_png(const Files& files = embedded());
http::Response get_apple_touch_icon(const Files& files = embedded());

// Adds the routes of the files: `/`, the icons, and the module and its
// WebAssembly file when the files have the browser build. The files must
// outlive the router.
void add_routes(http::Router& router, const Files& files = embedded());

}  // namespace brivane::actors::web::routes::ui_assets
