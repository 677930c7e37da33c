#pragma once
// The dashboard's HTTP client: requests started from the GUI thread and never
// waited for, each finished by a completion callback on the client's own
// thread. `HttpClient` is the interface the hub client is written against;
// `BeastHttpClient` serves it with Boost.Beast on one background thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brivane::ui::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";  // GET, POST or DELETE
  std::string url;             // http://host:port/path
  Headers headers;
  std::string body;
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};
};

struct HttpResponse {
  unsigned status = 0;
  std::string status_text;  // "Not Found"
  Headers headers;
  std::string body;

  // Every status below 400.
  bool ok() const { return status < 400; }
  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;
};

// A response, or the client's text for a transport failure.
using HttpOutcome = std::expected<HttpResponse, std::string>;
using HttpCallback = std::function<void(HttpOutcome)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Starts the request; `done` runs once, on a thread of the client.
  virtual void fetch(HttpRequest request, HttpCallback done) = 0;
};

// One connection per request, all run on one background thread. Dropping the
// client cancels what is still running; the callbacks of cancelled requests
// then run with a transport failure before the destructor returns.
class BeastHttpClient final : public HttpClient {
 public:
  BeastHttpClient();
  ~BeastHttpClient() override;
  BeastHttpClient(const BeastHttpClient&) = delete;
  BeastHttpClient& operator=(const BeastHttpClient&) = delete;

  void fetch(HttpRequest request, HttpCallback done) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The parts of an http URL: host, port (80 unless given) and target
// ("/" when empty). None for any other scheme or a malformed URL.
struct UrlParts {
  std::string host;
  std::string port;
  std::string target;
  bool operator==(const UrlParts&) const = default;
};
std::optional<UrlParts> split_http_url(std::string_view url);

}  // namespace brivane::ui::net
