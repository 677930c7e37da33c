#include "quorlin/local_scheme.hpp"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace qrl {
namespace fs = std::filesystem;
namespace {

// weakly_canonical resolves links in the part of the path that exists and normalises the rest as
// text, so a path to a missing file still gives a result. The error_code overload turns
// file-system failures into nullopt instead of an exception.
std::optional<fs::path> WeaklyCanonical(const fs::path& path) {
  std::error_code error;
  fs::path result = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return result;
}

// Path elements without the empty one a trailing separator leaves.
std::vector<fs::path> Elements(const fs::path& path) {
  // "/srv/app/" iterates as "/", "srv", "app" and "". With the empty last element kept,
  // "/srv/app/index.html" would not count as inside that folder.
  std::vector<fs::path> elements(path.begin(), path.end());
  while (!elements.empty() && elements.back().empty()) elements.pop_back();
  return elements;
}

// Strict check: stray continuation bytes, cut-off sequences, overlong forms, surrogates and values
// above U+10FFFF fail. Empty text passes.
bool ValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { extra = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { extra = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { extra = 3; cp = c & 0x07; }
    else return false;
    // The lead byte and its continuation bytes must all be present: with two bytes left and extra
    // at 2 this returns false. It also keeps text[i + k] below within range.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The smallest code point that needs 1, 2 or 3 continuation bytes. C0 80 decodes to 0, which
    // is below 0x80, and is refused as overlong.
    static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

// Returns -1 for a character that is no hex digit, which is how DecodeUrlPath recognises a
// malformed escape and copies it unchanged.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

LocalResponse ErrorResponse(std::int32_t status, std::string statusText) {
  LocalResponse response;
  response.status = status;
  // Must come before statusText is moved from below. 404 with "Not Found" gives the body "404 Not
  // Found".
  response.body = std::to_string(status) + " " + statusText;
  response.statusText = std::move(statusText);
  response.mimeType = "text/plain";
  return response;
}

// A name has an extension when a dot stands anywhere in it but first; the
// name ".." has none.
bool HasExtension(std::string_view name) {
  if (name == "..") return false;
  // Searching from index 1 leaves ".env" without an extension but gives "app.js" one. An empty
  // name gives npos, hence none.
  auto dot = name.find('.', 1);
  return dot != std::string_view::npos;
}

// Second containment check, made on the file about to be served. fs::canonical follows links to
// the end, so an index.html that links out of the folder is reported as forbidden although the
// directory holding it passed the first check.
ResolvedPath ConfineToRoot(const fs::path& folder, const fs::path& candidate) {
  std::error_code error;
  fs::path canonical = fs::canonical(candidate, error);
  if (error) return {ResolvedPath::Kind::kNotFound, {}};
  if (!IsWithinRoot(folder, canonical)) return {ResolvedPath::Kind::kForbidden, {}};
  return {ResolvedPath::Kind::kFile, canonical};
}

// fs::status follows links, so a link to a regular file counts. An error leaves a status that is
// not a regular file and reads as false.
bool IsRegularFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::status(path, error));
}

bool SamePath(const fs::path& a, const fs::path& b) { return Elements(a) == Elements(b); }

}  // namespace

// Changes the ASCII letters alone and ignores the locale, so the bytes of multi-byte UTF-8
// characters stay as they are.
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The folder need not exist yet. One that does not come out as an absolute path is ignored without
// a report, and mapping a host again replaces its folder.
void LocalHostTable::Map(std::string_view host, std::string_view folder) {
  // An empty folder would make every path "inside" it; it cannot be
  // normalised to a folder and is ignored like any other such text.
  if (folder.empty()) return;
  // Going through u8string makes the path constructor read the bytes as UTF-8 rather than in the
  // native narrow encoding.
  auto canonical = WeaklyCanonical(fs::path(std::u8string(folder.begin(), folder.end())));
  if (!canonical || !canonical->is_absolute() || Elements(*canonical).empty()) return;
  std::string key = AsciiLower(host);
  // Taken after the file-system work above, so a slow disk does not hold up a concurrent Find.
  std::lock_guard lock(mutex_);
  hosts_[key] = *canonical;
}

// Hands out a copy, so the caller can go on using the folder after the lock is released, even if
// another thread maps the host anew.
std::optional<fs::path> LocalHostTable::Find(std::string_view host) const {
  std::string key = AsciiLower(host);
  std::lock_guard lock(mutex_);
  auto it = hosts_.find(key);
  if (it == hosts_.end()) return std::nullopt;
  return it->second;
}

LocalHostTable& ProcessLocalHostTable() {
  // Initialised once, on the first call, even when threads race for it. As it is not destroyed at
  // exit, a thread still serving a request then does not lose its table.
  static auto* table = new LocalHostTable;  // lives until the process ends
  return *table;
}

void MapLocalHost(std::string_view host, std::string_view folder) { ProcessLocalHostTable().Map(host, folder); }

// "%20" becomes a space, while escapes for control characters and DEL stay as written, so "%0A"
// remains three characters. If the decoded bytes are not valid UTF-8 the whole input comes back
// undecoded: "%41%FF" stays "%41%FF".
std::string DecodeUrlPath(std::string_view raw) {
  std::string decoded;
  decoded.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Both digits must exist, so a "%4" at the end of the path is copied as it stands.
    if (raw[i] == '%' && i + 2 < raw.size()) {
      int hi = HexValue(raw[i + 1]);
      int lo = HexValue(raw[i + 2]);
      if (hi >= 0 && lo >= 0) {
        int byte = hi * 16 + lo;
        if (byte >= 0x20 && byte != 0x7F) {
          decoded.push_back(static_cast<char>(byte));
          i += 2;
          continue;
        }
      }
    }
    decoded.push_back(raw[i]);
  }
  if (!ValidUtf8(decoded)) return std::string(raw);
  return decoded;
}

// Compares whole elements rather than text, so "/srv/app2" is not inside "/srv/app", while a
// folder is inside itself. Nothing is normalised here: a ".." in path would count as a plain name,
// so callers pass canonical paths.
bool IsWithinRoot(const fs::path& folder, const fs::path& path) {
  auto root = Elements(folder);
  auto inner = Elements(path);
  if (root.empty()) return false;  // no folder holds anything
  if (inner.size() < root.size()) return false;
  for (std::size_t i = 0; i < root.size(); ++i)
    if (root[i] != inner[i]) return false;
  return true;
}

// Tries in order: a directory, which needs the trailing slash and then means its index.html; a
// regular file; and for a name without an extension the nearest index.html above. The folder is
// expected in the canonical form LocalHostTable::Map stores, since it is compared with canonical
// paths.
ResolvedPath ResolveLocalPath(const fs::path& folder, const fs::path& relative, bool endsWithSlash) {
  auto candidate = WeaklyCanonical(folder / relative);
  if (!candidate) return {ResolvedPath::Kind::kNotFound, {}};
  // Decided before the path's type is looked at, so a path outside the folder gives kForbidden
  // whether or not something exists there.
  if (!IsWithinRoot(folder, *candidate)) return {ResolvedPath::Kind::kForbidden, {}};
  fs::path file = *candidate;
  std::error_code error;
  if (fs::is_directory(fs::status(file, error))) {
    if (!endsWithSlash) return {ResolvedPath::Kind::kFolderWithoutSlash, {}};
    file /= "index.html";
  }
  if (IsRegularFile(file)) return ConfineToRoot(folder, file);

  std::string text = relative.generic_string();
  auto slash = text.find_last_of('/');
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  // What follows a colon does not count for the extension test: "page:1.5" is judged as "page" and
  // treated as a route.
  if (auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
  // A missing asset such as "js/app.js" has to be a 404. Otherwise the page would receive HTML
  // where it expects a script.
  if (HasExtension(name)) return {ResolvedPath::Kind::kNotFound, {}};

  // A route of a single-page application: the nearest index.html above.
  fs::path at = candidate->parent_path();
  // For "a/b/c" this tries a/b/index.html, a/index.html and then index.html in the mapped folder.
  for (;;) {
    // If the mapped folder itself was requested and has no index.html, its parent is already
    // outside and the search ends on the first round.
    if (!IsWithinRoot(folder, at)) return {ResolvedPath::Kind::kNotFound, {}};
    if (IsRegularFile(at / "index.html")) return ConfineToRoot(folder, at / "index.html");
    if (SamePath(at, folder)) return {ResolvedPath::Kind::kNotFound, {}};
    fs::path parent = at.parent_path();
    // The parent of a file-system root is the root itself, so without a stop here such a climb
    // would not end.
    if (parent == at) return {ResolvedPath::Kind::kNotFound, {}};
    at = parent;
  }
}

// The last extension decides: "app.js.map" is looked up as "map". A name such as ".js" has no
// extension for std::filesystem and gets the fallback type.
std::string MimeTypeForPath(const fs::path& path) {
  std::string extension = path.filename().extension().string();
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  extension = AsciiLower(extension);
  if (extension == "js" || extension == "mjs") return "text/javascript";
  if (extension == "wasm") return "application/wasm";
  if (extension == "json" || extension == "map") return "application/json";
  // The browser's own table for the common web types.
  static const std::map<std::string, std::string, std::less<>> kKnown = {
      {"html", "text/html"}, {"htm", "text/html"}, {"shtml", "text/html"}, {"xhtml", "application/xhtml+xml"},
      {"css", "text/css"}, {"txt", "text/plain"}, {"text", "text/plain"}, {"xml", "text/xml"},
      {"csv", "text/csv"}, {"md", "text/markdown"},
      {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"jfif", "image/jpeg"},
      {"pjpeg", "image/jpeg"}, {"pjp", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"svg", "image/svg+xml"}, {"svgz", "image/svg+xml"}, {"ico", "image/x-icon"},
      {"bmp", "image/bmp"}, {"avif", "image/avif"}, {"apng", "image/apng"},
      {"tif", "image/tiff"}, {"tiff", "image/tiff"},
      {"mp3", "audio/mpeg"}, {"wav", "audio/wav"}, {"ogg", "audio/ogg"}, {"oga", "audio/ogg"},
      {"opus", "audio/ogg"}, {"flac", "audio/flac"}, {"m4a", "audio/x-m4a"}, {"weba", "audio/webm"},
      {"mp4", "video/mp4"}, {"m4v", "video/mp4"}, {"webm", "video/webm"}, {"ogv", "video/ogg"},
      {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"otf", "font/otf"},
      {"pdf", "application/pdf"}, {"zip", "application/zip"}, {"gz", "application/gzip"},
      {"tgz", "application/gzip"}, {"xsl", "text/xml"}, {"xbl", "text/xml"},
  };
  if (auto it = kKnown.find(extension); it != kKnown.end()) return it->second;
  return "application/octet-stream";
}

// Malformed URLs give 400, unknown hosts and missing files 404, and paths leading out of the
// folder 403.
LocalResponse AnswerLocalRequest(const LocalHostTable& table, const LocalRequest& request) {
  // app://host/path?query#fragment
  std::string_view url = request.url;
  constexpr std::string_view kPrefix = "app://";
  if (url.size() < kPrefix.size() || AsciiLower(url.substr(0, kPrefix.size())) != kPrefix)
    return ErrorResponse(400, "Bad Request");
  std::string_view rest = url.substr(kPrefix.size());
  // The fragment goes first because a '?' behind '#' belongs to it: "h/a#b?c" has no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string_view query;
  if (auto mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  auto slash = rest.find('/');
  // Without a slash, npos makes this take the whole rest as the host and leaves the path empty.
  std::string_view hostText = rest.substr(0, slash);
  std::string_view rawPath = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (hostText.empty() || hostText.find_first_of("\\@ ") != std::string_view::npos)
    return ErrorResponse(400, "Bad Request");
  std::string host = AsciiLower(hostText);

  // Decoding comes before the split, so "%2F" acts as a separator and "%2E%2E" is caught by the
  // ".." test below.
  std::string decoded = DecodeUrlPath(rawPath);
  auto folder = table.Find(host);
  if (!folder) return ErrorResponse(404, "Not Found");

  // The relative part: no root, both separators split; ".." is refused
  // before any file-system work.
  std::vector<std::string> elements;
  {
    std::string element;
    for (char c : decoded) {
      if (c == '/' || c == '\\') {
        elements.push_back(std::move(element));
        // A moved-from string has an unspecified value; clearing it makes the next element start
        // empty.
        element.clear();
      } else {
        element.push_back(c);
      }
    }
    elements.push_back(std::move(element));
  }
  for (const auto& element : elements)
    if (element == "..") return ErrorResponse(403, "Forbidden");
  std::string relativeText;
  for (const auto& element : elements) {
    // Appending a path that starts with '/' would replace the folder instead of extending it.
    // Later empty elements stay, so "/docs/" becomes "docs/".
    if (element.empty() && relativeText.empty()) continue;  // leading separators
    if (!relativeText.empty()) relativeText.push_back('/');
    relativeText += element;
  }
  fs::path relative(std::u8string(relativeText.begin(), relativeText.end()));
  bool endsWithSlash = rawPath.empty() || rawPath.back() == '/';

  ResolvedPath resolved = ResolveLocalPath(*folder, relative, endsWithSlash);
  switch (resolved.kind) {
    case ResolvedPath::Kind::kNotFound: return ErrorResponse(404, "Not Found");
    case ResolvedPath::Kind::kForbidden: return ErrorResponse(403, "Forbidden");
    case ResolvedPath::Kind::kFolderWithoutSlash: {
      LocalResponse response = ErrorResponse(301, "Moved Permanently");
      std::string location = "app://" + host;
      location += rawPath;
      location += '/';
      if (!query.empty()) {
        location += '?';
        location += query;
      }
      response.headers.emplace_back("Location", location);
      return response;
    }
    case ResolvedPath::Kind::kFile: break;
  }

  // The engine reads the file as it sends it; here it only has to open.
  std::ifstream in(resolved.file, std::ios::binary);
  std::error_code error;
  const auto size = fs::file_size(resolved.file, error);
  // Catches a file that resolved but cannot be opened, or that went away in between.
  if (!in || error) return ErrorResponse(404, "Not Found");

  LocalResponse response;
  response.status = 200;
  response.statusText = "OK";
  response.mimeType = MimeTypeForPath(resolved.file);
  if (response.mimeType.starts_with("text/") || response.mimeType == "application/json") response.charset = "utf-8";
  // "no-cache" allows storing but asks for revalidation before reuse, so an edited file is not
  // hidden by an old copy.
  response.headers.emplace_back("Cache-Control", "no-cache");
  response.bodyFile = resolved.file;
  response.bodySize = size;
  return response;
}

}  // namespace qrl
