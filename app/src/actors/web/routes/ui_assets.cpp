/*
 * Serves the web page, its script and wasm module, and the icons from bytes linked into the
 * program. Calling embedded gives views of those bytes, and add_routes ties each path to a
 * function that builds the response from them. The page, script and module can go out in gzip or
 * plain form, chosen for each request, while icons have one form. The handlers keep a reference to
 * the Files they were given, so that object must outlive the router.
 */
#include "brivane/app/actors/web/routes/ui_assets.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "brivane/app/actors/web/http/router.hpp"

// The assembly unit made at build time (app/assets/embed.py): each file's
// first byte, its size, and whether the browser build is there.
extern "C" {
extern const char brivane_asset_page[];
extern const std::uint64_t brivane_asset_page_size;
extern const char brivane_asset_ui_js[];
extern const std::uint64_t brivane_asset_ui_js_size;
extern const char brivane_asset_ui_wasm[];
extern const std::uint64_t brivane_asset_ui_wasm_size;
extern const char brivane_asset_favicon_ico[];
extern const std::uint64_t brivane_asset_favicon_ico_size;
extern const char brivane_asset_favicon_png[];
extern const std::uint64_t brivane_asset_favicon_png_size;
extern const char brivane_asset_apple_touch_icon[];
extern const std::uint64_t brivane_asset_apple_touch_icon_size;
extern const unsigned char brivane_asset_has_browser_build;
extern const char brivane_asset_page_gzip[];
extern const std::uint64_t brivane_asset_page_gzip_size;
extern const char brivane_asset_ui_js_gzip[];
extern const std::uint64_t brivane_asset_ui_js_gzip_size;
extern const char brivane_asset_ui_wasm_gzip[];
extern const std::uint64_t brivane_asset_ui_wasm_gzip_size;
}

namespace brivane::actors::web::routes::ui_assets {

namespace {

// The size has to come with the pointer, because the content may hold zero bytes: a wasm module
// starts with one, so a length found by looking for a terminator would be 0.
std::string_view bytes(const char* first, std::uint64_t size) { return {first, static_cast<std::size_t>(size)}; }

// The lambda copies the function pointer but refers to files, so passing a temporary Files would
// leave the handler with a dangling reference. A route the router refuses throws during set-up,
// before any request can reach the missing path.
void add(http::Router& router, std::string_view path, http::Response (*answer)(const Files&), const Files& files) {
  auto added = router.route(http::Verb::get, path, [answer, &files](http::Exchange exchange) {
    exchange.respond(answer(files));
  });
  if (!added) throw std::logic_error("route table: " + added.error());
}

// A file carried in gzip as well: answered in the coding the request takes.
void add_coded(http::Router& router, std::string_view path, http::Response (*answer)(const Files&, http::Coding),
               const Files& files) {
  auto added = router.route(http::Verb::get, path, [answer, &files](http::Exchange exchange) {
    exchange.respond(answer(files, http::choose_coding(exchange.request())));
  });
  if (!added) throw std::logic_error("route table: " + added.error());
}

}  // namespace

// The views are put together on the first call and shared by all later ones. A function-local
// static is initialised once even when threads race to it, and it lasts until the program ends,
// which meets the lifetime add_routes needs.
const Files& embedded() {
  static const Files files{
      .page = bytes(brivane_asset_page, brivane_asset_page_size),
      .ui_js = bytes(brivane_asset_ui_js, brivane_asset_ui_js_size),
      .ui_wasm = bytes(brivane_asset_ui_wasm, brivane_asset_ui_wasm_size),
      .favicon_ico = bytes(brivane_asset_favicon_ico, brivane_asset_favicon_ico_size),
      .favicon_png = bytes(brivane_asset_favicon_png, brivane_asset_favicon_png_size),
      .apple_touch_icon = bytes(brivane_asset_apple_touch_icon, brivane_asset_apple_touch_icon_size),
      .browser_build = brivane_asset_has_browser_build != 0,
      .page_gzip = bytes(brivane_asset_page_gzip, brivane_asset_page_gzip_size),
      .ui_js_gzip = bytes(brivane_asset_ui_js_gzip, brivane_asset_ui_js_gzip_size),
      .ui_wasm_gzip = bytes(brivane_asset_ui_wasm_gzip, brivane_asset_ui_wasm_gzip_size),
  };
  return files;
}

http::Response file_response(std::string_view content_type, std::string_view bytes) {
  // Beast writes the HTTP version as major times ten plus minor, so 11 is HTTP/1.1.
  http::Response res{http::Status::ok, 11};
  res.set(http::beast_http::field::content_type, http::to_beast(content_type));
  res.body().set_static(bytes);
  // Works out the payload headers from the body, so it has to come after the body is set.
  res.prepare_payload();
  return res;
}

http::Response icon_response(std::string_view content_type, std::string_view bytes) {
  return file_response(content_type, bytes);
}

// Picks the gzip or the plain bytes and labels the response to match. With a plain form of 1000
// bytes and a gzip form of 300, a gzip request gets the 300 bytes marked with Content-Encoding,
// and any other gets the 1000 without it. The content type is that of the unpacked file in both
// cases.
http::Response coded_response(std::string_view content_type, std::string_view bytes, std::string_view gzip,
                              http::Coding coding) {
  // With no gzip form the answer is the same for every request, so it needs no Vary header.
  if (gzip.empty()) return file_response(content_type, bytes);
  const bool packed = coding == http::Coding::gzip;
  http::Response res = file_response(content_type, packed ? gzip : bytes);
  if (packed) res.set(http::beast_http::field::content_encoding, "gzip");
  // Set on the plain answer too: without it a shared cache could store one form and hand it to a
  // client that asked for the other.
  http::add_vary(res, "Accept-Encoding");
  return res;
}

http::Response get_index_page(const Files& files, http::Coding coding) {
  return coded_response(kHtml, files.page, files.page_gzip, coding);
}
http::Response get_ui_js(const Files& files, http::Coding coding) {
  return coded_response(kJavaScript, files.ui_js, files.ui_js_gzip, coding);
}
http::Response get_ui_wasm(const Files& files, http::Coding coding) {
  return coded_response(kWasm, files.ui_wasm, files.ui_wasm_gzip, coding);
}
http::Response get_favicon_ico(const Files& files) { return icon_response(kIco, files.favicon_ico); }
http::Response get_favicon_png(const Files& files) { return icon_response(kPng, files.favicon_png); }
http::Response get_apple_touch_icon(const Files& files) { return icon_response(kPng, files.apple_touch_icon); }

void add_routes(http::Router& router, const Files& files) {
  add_coded(router, "/", get_index_page, files);
  // Without the browser build, the script and module paths are not registered at all, so no route
  // answers with empty content for them.
  if (files.browser_build) {
    add_coded(router, "/brivane-ui.js", get_ui_js, files);
    add_coded(router, "/brivane-ui_bg.wasm", get_ui_wasm, files);
  }
  add(router, "/favicon.ico", get_favicon_ico, files);
  add(router, "/favicon-32.png", get_favicon_png, files);
  add(router, "/apple-touch-icon.png", get_apple_touch_icon, files);
}

}  // namespace brivane::actors::web::routes::ui_assets
