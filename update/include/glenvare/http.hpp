#pragma once
// The HTTPS client of the release server: one GET per new connection, with
// fixed connect, TLS and header timeouts, a bounded header size, redirects
// only within the origin, and the proxy from the environment.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "glenvare/context.hpp"
#include "glenvare/error.hpp"

namespace glenvare {

struct HttpClient {
  std::string origin;   // scheme "://" host[:port]; every address must start with exactly this
  std::string ca_file;  // the certificate authorities to trust; empty: the system's
  std::chrono::milliseconds connect_timeout{5000};
  std::chrono::milliseconds tls_timeout{5000};
  std::chrono::milliseconds header_timeout{30000};
  std::size_t max_header_bytes = 32768;
  int max_redirects = 2;
};

// What a successful response hands on while its body arrives.
struct HttpBody {
  // Called once, for status 200, before the first piece: the declared length,
  // if the response has one.
  std::function<Status(std::optional<std::int64_t> length)> start = [](std::optional<std::int64_t>) -> Status {
    return {};
  };
  // Each piece of the body, at most 131072 bytes: true to go on, false to
  // end the transfer successfully, a failure to end it with that failure.
  std::function<Result<bool>(std::span<const char> piece)> piece;
};

inline constexpr std::size_t kHttpPiece = 131072;

// True when the address uses "https", has no user information and no
// fragment, and its scheme, "://" and host (port included) equal the origin.
bool same_origin(std::string_view origin, std::string_view address);

// One GET of the address bound to the context. Status 200 streams the body
// into `body`; another status fails with "HTTP <code>"; an address or
// redirect outside the origin fails with "invalid release" before anything
// is sent to it; a transport failure is returned with its own text.
Status get(const HttpClient& client, const Context& ctx, std::string_view address, const HttpBody& body);

// Reads a whole body of at most `limit` bytes (what follows is not read).
Result<std::string> get_text(const HttpClient& client, const Context& ctx, std::string_view address,
                             std::size_t limit);

// True when no network interface is up apart from loopback; false when the
// interfaces cannot be listed.
bool offline();

}  // namespace glenvare
