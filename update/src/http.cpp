/*
 * Downloads over https from a single origin with libcurl, handing the body to the caller piece by
 * piece. get makes one request per redirect hop and checks each address against the client's
 * origin before contacting it. perform drives that request and enforces the phase timeouts, while
 * the callbacks in Exchange judge the headers and pass on the body. The callbacks abort by leaving
 * a reason in Exchange, which perform reads before curl's own result. get_text collects a body up
 * to a limit, and offline looks only at the local network interfaces.
 */
#include "glenvare/http.hpp"

#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include <curl/curl.h>

namespace glenvare {
namespace {

using Clock = std::chrono::steady_clock;

// Runs curl's global setup once, whichever thread comes first; get and same_origin call it before
// they make a handle.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool redirect_status(long code) { return code == 301 || code == 302 || code == 303 || code == 307 || code == 308; }

// Compares without regard to case because servers may write header names in any case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// One request and its response, as the callbacks see them.
struct Exchange {
  const HttpClient& client;
  const HttpBody& body;
  CURL* easy = nullptr;

  Exchange(const HttpClient& c, const HttpBody& b) : client(c), body(b) {}
  std::size_t header_bytes = 0;
  bool headers_done = false;
  long status = 0;
  std::string location;
  // Set by a callback that aborts; it holds the real reason, where curl would only report a write
  // error.
  std::optional<Error> failure;
  bool stopped = false;  // the body's reader had enough

  // Curl calls this once per header line, and the line is not null-terminated. Returning anything
  // but n aborts the transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& x = *static_cast<Exchange*>(self);
    std::size_t n = size * count;
    std::string_view line(data, n);
    x.header_bytes += n;
    if (x.header_bytes > x.client.max_header_bytes) {
      x.failure = Error{"response headers too large", std::nullopt};
      return 0;
    }
    if (starts_with_nocase(line, "HTTP/")) {  // a new header block (after 1xx answers too)
      // A target from an earlier block must not be taken for one of this response.
      x.location.clear();
      return n;
    }
    if (starts_with_nocase(line, "location:")) {
      // "location:" has 9 characters. From "Location: /a/b\r\n" the rest is " /a/b\r\n", first is
      // 1 and last is 4, which leaves "/a/b".
      auto value = line.substr(9);
      auto first = value.find_first_not_of(" \t");
      auto last = value.find_last_not_of(" \t\r\n");
      x.location = first == std::string_view::npos ? std::string() : std::string(value.substr(first, last - first + 1));
      return n;
    }
    // Only the empty line that closes a header block goes on to the verdict below.
    if (line != "\r\n" && line != "\n") return n;
    long code = 0;
    curl_easy_getinfo(x.easy, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) {
      // An interim 1xx answer is not the response: the count starts anew, and the header timeout
      // keeps running because headers_done stays false.
      x.header_bytes = 0;
      return n;
    }
    x.headers_done = true;
    x.status = code;
    if (code == 200) {
      curl_off_t length = -1;
      curl_easy_getinfo(x.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // Curl reports -1 when the server gave no length; the reader then gets nullopt. It is
      // started only for a 200, so redirect hops never reach it.
      auto started = x.body.start(length >= 0 ? std::optional<std::int64_t>(length) : std::nullopt);
      if (!started) {
        x.failure = started.error();
        return 0;
      }
      return n;
    }
    // A redirect with a target passes, and get decides whether to follow it. Any other final code
    // ends here, a 404 as "HTTP 404".
    if (redirect_status(code) && !x.location.empty()) return n;
    x.failure = Error{"HTTP " + std::to_string(code), std::nullopt};
    return 0;
  }

  // Cuts what curl delivers into pieces of at most kHttpPiece bytes: two and a half times that
  // size makes two full pieces and a half one. The reader answers with an error, true to go on or
  // false when it has enough.
  static std::size_t on_data(char* data, std::size_t size, std::size_t count, void* self) {
    auto& x = *static_cast<Exchange*>(self);
    std::size_t n = size * count;
    if (x.status != 200) return n;  // a redirect's body is dropped
    for (std::size_t at = 0; at < n;) {
      std::size_t len = std::min(kHttpPiece, n - at);
      auto more = x.body.piece(std::span<const char>(data + at, len));
      if (!more) {
        x.failure = more.error();
        return 0;
      }
      if (!*more) {
        x.stopped = true;
        return 0;
      }
      at += len;
    }
    return n;
  }
};

struct EasyHandle {
  CURL* h = curl_easy_init();
  ~EasyHandle() { curl_easy_cleanup(h); }
};
struct MultiHandle {
  CURLM* h = curl_multi_init();
  ~MultiHandle() { curl_multi_cleanup(h); }
};
struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
};

// Runs one request to its end, watching the context and the phase timeouts.
Status perform(Exchange& x, const Context& ctx, const std::string& address) {
  const HttpClient& c = x.client;
  CURL* e = x.easy;
  char errors[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  // Curl must not follow redirects itself, or a target would be contacted before get has checked
  // its origin.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for its timeouts, which is unsafe in a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
  // A fresh connection goes through connect and TLS handshake each time, the phases that the loop
  // below measures.
  curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kHttpPiece));
  // Curl's limit covers both phases together: with 10 s and 5 s it is 15 s. The loop below applies
  // each limit separately.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>((c.connect_timeout + c.tls_timeout).count()));
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errors);
  // A proxy of the environment answers the tunnel's CONNECT with headers of
  // its own; only the release server's response is read below.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Exchange::on_data);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
  if (!c.ca_file.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, c.ca_file.c_str());

  MultiHandle multi;
  curl_multi_add_handle(multi.h, e);
  const auto began = Clock::now();
  std::optional<Clock::time_point> connected, secured;
  std::optional<Error> stopped_by;
  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    curl_multi_perform(multi.h, &running);
    int left = 0;
    bool finished = false;
    while (CURLMsg* m = curl_multi_info_read(multi.h, &left))
      if (m->msg == CURLMSG_DONE) {
        result = m->data.result;
        finished = true;
      }
    // A finished transfer leaves the loop before the context and timeouts are looked at, so a late
    // cancellation does not undo it.
    if (finished || running == 0) break;
    if (auto why = ctx.error()) {
      stopped_by = Error{*why, std::nullopt};
      break;
    }
    auto now = Clock::now();
    // Curl gives these times in microseconds from the start of the transfer, and 0 until the phase
    // is reached. A t of 30000 puts the connection 30 ms after began, and the TLS limit counts
    // from there.
    curl_off_t t = 0;
    if (!connected && curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &t) == CURLE_OK && t > 0)
      connected = began + std::chrono::microseconds(t);
    if (connected && !secured && curl_easy_getinfo(e, CURLINFO_APPCONNECT_TIME_T, &t) == CURLE_OK && t > 0)
      secured = began + std::chrono::microseconds(t);
    if (!connected && now - began > c.connect_timeout) {
      stopped_by = Error{"connect timeout", std::nullopt};
      break;
    }
    if (connected && !secured && now - *connected > c.tls_timeout) {
      stopped_by = Error{"TLS handshake timeout", std::nullopt};
      break;
    }
    // This limit ends with the headers. While the body arrives, the loop itself stops the transfer
    // only through the context.
    if (secured && !x.headers_done && now - *secured > c.header_timeout) {
      stopped_by = Error{"timeout awaiting response headers", std::nullopt};
      break;
    }
    // Waits for network activity for 20 ms at most, so a cancelled context or an expired limit is
    // noticed soon.
    curl_multi_poll(multi.h, nullptr, 0, 20, nullptr);
  }
  // The easy handle has to leave the multi handle before that is cleaned up on return.
  curl_multi_remove_handle(multi.h, e);
  if (stopped_by) return std::unexpected(*stopped_by);
  // The order counts: an abort by a callback also makes result a write error, which would hide the
  // failure or turn a reader's wanted stop into one.
  if (x.failure) return std::unexpected(*x.failure);
  if (x.stopped) return {};
  if (result != CURLE_OK) return fail(errors[0] != '\0' ? std::string(errors) : curl_easy_strerror(result));
  return {};
}

// The redirect target resolved against the current address.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  UrlHandle u;
  if (curl_url_set(u.h, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Setting a second URL on the same handle resolves it against the first: from /a/b, the target
  // "c" gives /a/c and "/c" gives /c.
  if (curl_url_set(u.h, CURLUPART_URL, location.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* full = nullptr;
  if (curl_url_get(u.h, CURLUPART_URL, &full, 0) != CURLUE_OK) return std::nullopt;
  std::string out(full);
  // The string belongs to curl and must be released with curl_free, hence the copy.
  curl_free(full);
  return out;
}

}  // namespace

// Compares byte by byte: another letter case or an added port makes a different origin. User names
// and fragments are refused.
bool same_origin(std::string_view origin, std::string_view address) {
  auto scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos || address.substr(0, scheme_end) != "https") return false;
  if (address.find('#') != std::string_view::npos) return false;
  auto rest = address.substr(scheme_end + 3);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos || authority.empty()) return false;
  // The scheme and "://" take 8 characters, so with an 11-character host the first 19 must equal
  // origin, which therefore has no trailing slash.
  if (address.substr(0, scheme_end + 3 + authority.size()) != origin) return false;
  global_init();
  UrlHandle u;
  return curl_url_set(u.h, CURLUPART_URL, std::string(address).c_str(), 0) == CURLUE_OK;
}

Status get(const HttpClient& client, const Context& ctx, std::string_view address, const HttpBody& body) {
  global_init();
  std::string current(address);
  if (!same_origin(client.origin, current)) return fail(kInvalidRelease);
  for (int redirects = 0;; ++redirects) {
    EasyHandle easy;
    if (easy.h == nullptr) return fail("cannot start an HTTP request");
    Exchange x{client, body};
    x.easy = easy.h;
    if (auto done = perform(x, ctx, current); !done) return done;
    if (x.stopped || x.status == 200) return {};
    // Only a redirect with a target ends a request without a failure.
    if (redirects >= client.max_redirects) return fail(kInvalidRelease);
    if (x.location.find('#') != std::string::npos) return fail(kInvalidRelease);
    // Resolved against the address just asked, not the first one, since each hop may have moved
    // the path.
    auto next = resolve(current, x.location);
    if (!next || !same_origin(client.origin, *next)) return fail(kInvalidRelease);
    current = *next;
  }
}

Result<std::string> get_text(const HttpClient& client, const Context& ctx, std::string_view address,
                             std::size_t limit) {
  std::string text;
  HttpBody body;
  body.piece = [&](std::span<const char> piece) -> Result<bool> {
    // The text never exceeds limit, so the subtraction cannot wrap. With a limit of 10 and two
    // pieces of 6, it takes 6, then 4, and returns false to stop. A longer body is thus cut
    // without an error.
    std::size_t take = std::min(piece.size(), limit - text.size());
    text.append(piece.data(), take);
    return text.size() < limit;
  };
  if (limit == 0) return text;
  if (auto done = get(client, ctx, address, body); !done) return std::unexpected(done.error());
  return text;
}

// True when no interface besides loopback is up. If the list cannot be read the answer is false,
// and an interface that is up does not prove that the server can be reached.
bool offline() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next)
    if ((i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_LOOPBACK) == 0) up = true;
  ::freeifaddrs(list);
  return !up;
}

}  // namespace glenvare
