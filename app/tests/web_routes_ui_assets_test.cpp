// The carried dashboard files: what each route answers (content type, the
// carried bytes, nothing else of their own), the page's integrity digests
// against the served files, the icons' formats and artwork, and a hub built
// without the browser build.

#include <utility>

#include <array>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "brivane/app/actors/web/routes/ui_assets.hpp"
#include "brivane/app/actors/web/web_actor.hpp"
#include "brivane/ui/png.hpp"
#include "web_fixture.hpp"

namespace {

namespace http = brivane::actors::web::http;
namespace assets = brivane::actors::web::routes::ui_assets;
using brivane::testing::WebFixture;
using Verb = boost::beast::http::verb;

std::string integrity(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha384(), nullptr), 1);
  std::string b64(4 * ((size + 2) / 3) + 1, '\0');
  b64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), digest.data(), static_cast<int>(size)));
  return "sha384-" + b64;
}

// The integrity attribute of the page's <link> to the path.
std::string integrity_in_page(const std::string& page, const std::string& path) {
  std::smatch m;
  const std::regex link("<link[^>]*href=\"" + path + "\"[^>]*integrity=\"([^\"]+)\"");
  return std::regex_search(page, m, link) ? m[1].str() : std::string{};
}

std::uint32_t be32(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint8_t(b[at + 3]);
}
unsigned le16(std::string_view b, std::size_t at) { return std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8; }
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | std::uint32_t(le16(b, at + 2)) << 16; }

// Width and height from an 8-bit RGBA PNG's header; 0x0 for anything else.
std::pair<std::uint32_t, std::uint32_t> rgba_png_size(std::string_view png) {
  if (png.size() < 33 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n" || png.substr(12, 4) != "IHDR") return {0, 0};
  if (png[24] != 8 || png[25] != 6) return {0, 0};
  return {be32(png, 16), be32(png, 20)};
}

brivane::ui::RgbaImage decode(std::string_view png) {
  auto image = brivane::ui::decode_png_rgba(
      std::span(reinterpret_cast<const unsigned char*>(png.data()), png.size()));
  EXPECT_TRUE(image) << image.error();
  return image ? *image : brivane::ui::RgbaImage{};
}

std::array<int, 4> pixel(const brivane::ui::RgbaImage& image, int x, int y) {
  const auto* p = &image.pixels[4 * (static_cast<std::size_t>(y) * image.width + x)];
  return {p[0], p[1], p[2], p[3]};
}

template <class Response>
std::string header(const Response& res, std::string_view name) {
  return std::string(res[boost::beast::string_view(name.data(), name.size())]);
}

struct Served {
  std::string path;
  std::string_view content_type;
  std::string_view bytes;
  std::string_view gzip = {};  // its gzip form, if it has one
};

std::vector<Served> served_files(const assets::Files& files) {
  std::vector<Served> out{{"/", assets::kHtml, files.page, files.page_gzip},
                          {"/favicon.ico", assets::kIco, files.favicon_ico},
                          {"/favicon-32.png", assets::kPng, files.favicon_png},
                          {"/apple-touch-icon.png", assets::kPng, files.apple_touch_icon}};
  if (files.browser_build) {
    out.push_back({"/brivane-ui.js", assets::kJavaScript, files.ui_js, files.ui_js_gzip});
    out.push_back({"/brivane-ui_bg.wasm", assets::kWasm, files.ui_wasm, files.ui_wasm_gzip});
  }
  return out;
}

// Through the hub's own route table: every carried file with its content
// type and bytes, the same on every request, and no headers of its own
// beyond those two (and Vary for a file that has a gzip form); HEAD tells
// the size only; unknown paths stay 404.
TEST(WebRoutesUiAssets, CarriedFilesThroughTheRouteTable) {
  WebFixture f;
  f.serve(brivane::actors::web::build_router(f.web));
  const auto& files = assets::embedded();
  for (const auto& file : served_files(files)) {
    ASSERT_FALSE(file.bytes.empty()) << file.path;
    for (int round = 0; round < 2; ++round) {
      auto res = f.call(Verb::get, file.path);
      EXPECT_EQ(res.result_int(), 200) << file.path;
      EXPECT_EQ(header(res, "Content-Type"), file.content_type) << file.path;
      EXPECT_EQ(header(res, "Content-Length"), std::to_string(file.bytes.size())) << file.path;
      EXPECT_TRUE(res.body() == file.bytes) << file.path << ": " << res.body().size() << " bytes";
      for (auto field : {"Cache-Control", "ETag", "Last-Modified", "Accept-Ranges", "Content-Encoding", "Expires"}) {
        EXPECT_EQ(res.count(field), 0u) << file.path << " has " << field;
      }
      EXPECT_EQ(header(res, "Vary"), file.gzip.empty() ? "" : "Accept-Encoding") << file.path;
    }
    auto head = f.call(Verb::head, file.path);
    EXPECT_EQ(head.result_int(), 200) << file.path;
    EXPECT_EQ(header(head, "Content-Length"), std::to_string(file.bytes.size())) << file.path;
  }
  for (auto path : {"/index.html", "/brivane-ui.wasm", "/favicon.png", "/apple-touch-icon", "/brivane-ui.js/x",
                    "/assets/brivane-ui.js"}) {
    EXPECT_EQ(f.call(Verb::get, path).result_int(), 404) << path;
  }
  if (!files.browser_build) {
    EXPECT_EQ(f.call(Verb::get, "/brivane-ui.js").result_int(), 404);
    EXPECT_EQ(f.call(Verb::get, "/brivane-ui_bg.wasm").result_int(), 404);
  }
}

// The page and the browser build's files go out in gzip to a client whose
// Accept-Encoding takes it (the bytes compressed at build time, smaller than
// the file, with the same length on HEAD), as they are to one that does
// not; the icons never. Both answers say that they vary by Accept-Encoding.
TEST(WebRoutesUiAssets, GzipToClientsThatTakeIt) {
  WebFixture f;
  f.serve(brivane::actors::web::build_router(f.web));
  const auto& files = assets::embedded();
  ASSERT_FALSE(files.page_gzip.empty()) << "the page has no gzip form";
  if (files.browser_build) {
    EXPECT_FALSE(files.ui_js_gzip.empty());
    EXPECT_FALSE(files.ui_wasm_gzip.empty());
  }
  const std::map<std::string, std::string> takes_gzip{{"Accept-Encoding", "gzip, deflate, br"}};
  const std::map<std::string, std::string> refuses_gzip{{"Accept-Encoding", "gzip;q=0, br"}};
  for (const auto& file : served_files(files)) {
    auto packed = f.call(Verb::get, file.path, takes_gzip);
    EXPECT_EQ(packed.result_int(), 200) << file.path;
    EXPECT_EQ(header(packed, "Content-Type"), file.content_type) << file.path;
    if (file.gzip.empty()) {
      EXPECT_TRUE(packed.body() == file.bytes) << file.path;
      EXPECT_EQ(packed.count("Content-Encoding"), 0u) << file.path;
      EXPECT_EQ(packed.count("Vary"), 0u) << file.path;
      continue;
    }
    EXPECT_EQ(header(packed, "Content-Encoding"), "gzip") << file.path;
    EXPECT_EQ(header(packed, "Vary"), "Accept-Encoding") << file.path;
    EXPECT_TRUE(packed.body() == file.gzip) << file.path;
    EXPECT_EQ(header(packed, "Content-Length"), std::to_string(file.gzip.size())) << file.path;
    EXPECT_LT(file.gzip.size(), file.bytes.size()) << file.path;
    EXPECT_EQ(file.gzip.substr(0, 3), std::string_view("\x1f\x8b\x08", 3)) << file.path;
    auto head = f.call(Verb::head, file.path, takes_gzip);
    EXPECT_EQ(header(head, "Content-Encoding"), "gzip") << file.path;
    EXPECT_EQ(header(head, "Content-Length"), std::to_string(file.gzip.size())) << file.path;

    auto plain = f.call(Verb::get, file.path, refuses_gzip);
    EXPECT_EQ(plain.count("Content-Encoding"), 0u) << file.path;
    EXPECT_EQ(header(plain, "Vary"), "Accept-Encoding") << file.path;
    EXPECT_TRUE(plain.body() == file.bytes) << file.path;

    // A request from a page names both fields the answer varies by.
    auto from_page = f.call(Verb::get, file.path,
                            {{"Accept-Encoding", "gzip"}, {"Origin", "http://127.0.0.1:" + std::to_string(f.port())}});
    EXPECT_EQ(header(from_page, "Content-Encoding"), "gzip") << file.path;
    EXPECT_EQ(header(from_page, "Vary"), "Accept-Encoding, origin") << file.path;
  }
}

// The page names the files it preloads by the SHA-384 of the bytes served,
// and has what the dashboard needs to start.
TEST(WebRoutesUiAssets, PageOfTheBrowserBuild) {
  const auto& files = assets::embedded();
  if (!files.browser_build) GTEST_SKIP() << "built without the browser build";
  WebFixture f;
  f.serve(brivane::actors::web::build_router(f.web));
  const std::string page = f.call(Verb::get, "/").body();
  const std::string js = f.call(Verb::get, "/brivane-ui.js").body();
  const std::string wasm = f.call(Verb::get, "/brivane-ui_bg.wasm").body();
  EXPECT_EQ(integrity_in_page(page, "/brivane-ui.js"), integrity(js));
  EXPECT_EQ(integrity_in_page(page, "/brivane-ui_bg.wasm"), integrity(wasm));
  EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder is left";
  for (auto part : {"<!DOCTYPE html>", "<meta charset=\"utf-8\">", "<title>brivane</title>",
                    "width=device-width, initial-scale=1, maximum-scale=1, user-scalable=no, viewport-fit=cover",
                    "apple-mobile-web-app-status-bar-style\" content=\"black-translucent",
                    "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"any\">", "sizes=\"32x32\" href=\"/favicon-32.png\"",
                    "<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">", "<script type=\"module\">",
                    "from \"/brivane-ui.js\"", "\"/brivane-ui_bg.wasm\"", "new CustomEvent(", "webglcontextrestored",
                    "<canvas id=\"the_canvas_id\"></canvas>"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
}

// A hub without the browser build answers `/` with the page that says so,
// and has no module or WebAssembly file to serve.
TEST(WebRoutesUiAssets, HubWithoutTheBrowserBuild) {
  static constexpr std::string_view kPage = "<p>not part of this hub</p>";
  static const assets::Files files{.page = kPage, .ui_js = {}, .ui_wasm = {}, .favicon_ico = "ico", .favicon_png = "png",
                                   .apple_touch_icon = "touch", .browser_build = false, .page_gzip = {},
                                   .ui_js_gzip = {}, .ui_wasm_gzip = {}};
  auto router = std::make_shared<http::Router>();
  assets::add_routes(*router, files);
  WebFixture f;
  f.serve(router);
  auto page = f.call(Verb::get, "/");
  EXPECT_EQ(page.result_int(), 200);
  EXPECT_EQ(header(page, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.body(), kPage);
  EXPECT_EQ(f.call(Verb::get, "/favicon.ico").body(), "ico");
  EXPECT_EQ(f.call(Verb::get, "/brivane-ui.js").result_int(), 404);
  EXPECT_EQ(f.call(Verb::get, "/brivane-ui_bg.wasm").result_int(), 404);

  // What this program carries in that case.
  if (!assets::embedded().browser_build) {
    const std::string_view carried = assets::embedded().page;
    EXPECT_NE(carried.find("browser build is not part of this hub"), std::string::npos) << carried;
    EXPECT_EQ(carried.find("/brivane-ui.js"), std::string::npos);
  }
}

// An answer points at the carried bytes themselves; text given to the body
// afterwards, or clearing it, leaves nothing of them.
TEST(WebRoutesUiAssets, AnswersPointAtTheCarriedBytes) {
  const auto& files = assets::embedded();
  for (auto res : {assets::get_index_page(), assets::get_favicon_ico(), assets::get_ui_wasm()}) {
    ASSERT_TRUE(res.body().is_static());
    EXPECT_FALSE(res.body().is_source());
    EXPECT_EQ(http::Body::size(res.body()), res.body().bytes().size());
  }
  EXPECT_EQ(assets::get_index_page().body().bytes().data(), files.page.data());
  EXPECT_EQ(assets::get_ui_wasm().body().bytes().data(), files.ui_wasm.data());
  EXPECT_EQ(header(assets::get_apple_touch_icon(), "Content-Length"), std::to_string(files.apple_touch_icon.size()));

  auto res = assets::get_favicon_png();
  auto copy = res;
  EXPECT_EQ(copy.body().bytes().data(), files.favicon_png.data());
  res.body() = std::string("text");
  EXPECT_FALSE(res.body().is_static());
  EXPECT_EQ(res.body().bytes(), "text");
  copy.body().clear();
  EXPECT_TRUE(copy.body().bytes().empty());
  auto other = assets::get_favicon_ico();
  other.body().assign(3, 'x');
  EXPECT_EQ(other.body().bytes(), "xxx");
}

// The ICO holds the 16, 32 and 48 pixel pictures at 32 bits per pixel; the
// PNGs are 32 and 180 pixels; all show the same drawing: a white ball in the
// middle of a dark rounded square with transparent corners.
TEST(WebRoutesUiAssets, IconsFromOneDrawing) {
  const auto& files = assets::embedded();
  const std::string_view ico = files.favicon_ico;
  ASSERT_GE(ico.size(), 6u + 3 * 16);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  ASSERT_EQ(le16(ico, 4), 3u);
  std::vector<std::string_view> pictures;
  std::size_t end = 6 + 3 * 16;
  for (unsigned i = 0; i < 3; ++i) {
    const auto entry = 6 + 16 * i;
    const unsigned size = 16 * (i + 1);
    EXPECT_EQ(std::uint8_t(ico[entry]), size);
    EXPECT_EQ(std::uint8_t(ico[entry + 1]), size);
    EXPECT_EQ(le16(ico, entry + 4), 1u);   // planes
    EXPECT_EQ(le16(ico, entry + 6), 32u);  // bits per pixel
    const auto length = le32(ico, entry + 8);
    const auto offset = le32(ico, entry + 12);
    ASSERT_EQ(offset, end) << "image " << i;
    ASSERT_LE(std::size_t(offset) + length, ico.size());
    pictures.push_back(ico.substr(offset, length));
    EXPECT_EQ(rgba_png_size(pictures.back()), std::make_pair(size, size));
    end = offset + length;
  }
  EXPECT_EQ(end, ico.size());
  EXPECT_EQ(pictures[1], files.favicon_png);
  EXPECT_EQ(rgba_png_size(files.favicon_png), std::make_pair(32u, 32u));
  EXPECT_EQ(rgba_png_size(files.apple_touch_icon), std::make_pair(180u, 180u));

  for (auto png : {pictures[0], pictures[2], files.apple_touch_icon}) {
    const auto image = decode(png);
    ASSERT_GT(image.width, 0);
    const int n = image.width;
    const auto ball = pixel(image, n / 2, n / 2);  // white, with faint dimples
    EXPECT_TRUE(ball[0] >= 0xD0 && ball[1] >= 0xD0 && ball[2] >= 0xD0 && ball[3] == 255) << n;
    EXPECT_EQ(pixel(image, 0, 0)[3], 0) << n;  // rounded corner
    if (n >= 48) {
      EXPECT_EQ(pixel(image, n / 2, n / 32), (std::array<int, 4>{0x15, 0x1D, 0x2A, 255})) << n;
    }
  }
}

}  // namespace
