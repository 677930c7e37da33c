/*
 * Matches requests to registered routes and passes them through layers that may answer first.
 * resolve() finds the route, then shows the request to the layers from the last added to the
 * first; if none answers, it yields the route's handler with decoded parameters, or a refusal such
 * as 404 or 405. finish() needs the layers_seen count of that resolution, so that just the layers
 * that saw the request edit its response. No lock guards the routes and layers here, so they must
 * not be added while requests are being resolved.
 */
#include "brivane/app/actors/web/http/router.hpp"

#include <algorithm>
#include <charconv>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "skelder/utf8.hpp"

namespace brivane::actors::web::http {

namespace {

// The path must start with '/', which the callers make sure of, since removing a prefix from an
// empty view is undefined. "/a/b" gives "a" and "b", "/a/" gives "a" and an empty part, and "/"
// gives one empty part, so a trailing slash makes a different path.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) {
      break;
    }
    path.remove_prefix(slash + 1);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view verb_text(Verb v) {
  const auto s = beast_http::to_string(v);
  return {s.data(), s.size()};
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// --- count_requests --------------------------------------------------------------

class CountRequests final : public Layer {
 public:
  explicit CountRequests(std::shared_ptr<std::atomic<std::uint64_t>> n) : n_(std::move(n)) {}
  // Counts a request only if it gets this far: one answered by a layer that was added later is not
  // seen here.
  std::optional<Response> on_request(const Request&, bool routed) override {
    if (routed) {
      n_->fetch_add(1, std::memory_order_relaxed);
    }
    return std::nullopt;
  }
  void on_response(const Request&, Response&) override {}

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> n_;
};

// --- same-origin writes --------------------------------------------------------------

struct HostPort {
  std::string host;  // lower case; IPv6 in brackets
  unsigned port = 0;
};

// Splits "name:port" or "[v6]:port" and gives none for text it cannot read that way.
// "Example.com:8080" gives example.com and 8080, while "[::1]" and "name:" get the default port.
std::optional<HostPort> parse_authority(std::string_view text, unsigned default_port) {
  if (text.empty()) return std::nullopt;
  HostPort hp;
  std::string_view port;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    hp.host = ascii_lower(text.substr(0, close + 1));
    const auto rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const auto colon = text.rfind(':');
    if (colon != std::string_view::npos) {
      port = text.substr(colon + 1);
      text = text.substr(0, colon);
    }
    // A colon that is left after the port is cut off means an IPv6 address without brackets, where
    // host and port cannot be told apart. The other characters would bring in a user name, a path
    // or a query.
    if (text.empty() || text.find_first_of("/?#@[]: ") != std::string_view::npos) return std::nullopt;
    hp.host = ascii_lower(text);
  }
  hp.port = default_port;
  if (!port.empty()) {
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), hp.port);
    // The whole text must be digits: "80x" stops early and is refused, and so is 65536.
    if (ec != std::errc{} || end != port.data() + port.size() || hp.port > 65535) return std::nullopt;
  }
  return hp;
}

class RefuseCrossOriginWrites final : public Layer {
 public:
  std::optional<Response> on_request(const Request& req, bool) override {
    switch (req.method()) {
      case Verb::post:
      case Verb::put:
      case Verb::patch:
      case Verb::delete_:
        break;
      default:
        return std::nullopt;
    }
    if (!from_other_origin(req)) {
      return std::nullopt;
    }
    return plain_text(Status::forbidden, "cross-origin request refused: Origin does not name this server");
  }
  void on_response(const Request&, Response&) override {}
};

// The host of an origin ("http://name:port"), or none for "null" and other
// schemes.
std::optional<HostPort> origin_host(std::string_view origin) {
  unsigned default_port;
  const auto lower = ascii_lower(origin.substr(0, std::min<std::size_t>(origin.size(), 8)));
  if (lower.starts_with("http://")) {
    origin.remove_prefix(7);
    default_port = 80;
  } else if (lower.starts_with("https://")) {
    origin.remove_prefix(8);
    default_port = 443;
  } else {
    return std::nullopt;
  }
  return parse_authority(origin, default_port);
}

// A host of the authority form without its brackets, as an address, if it is
// one.
std::optional<boost::asio::ip::address> address_of(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return std::nullopt;
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

// Whether the address is one of this computer's own.
bool own_address(const boost::asio::ip::address& address) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  // `found` ends the loop instead of a return, so the list is freed whenever it was obtained.
  for (auto* i = list; i != nullptr && !found; i = i->ifa_next) {
    if (i->ifa_addr == nullptr) continue;
    if (i->ifa_addr->sa_family == AF_INET && address.is_v4()) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      boost::asio::ip::address_v4::bytes_type bytes;
      std::memcpy(bytes.data(), &in->sin_addr, bytes.size());
      found = boost::asio::ip::address_v4(bytes) == address.to_v4();
    } else if (i->ifa_addr->sa_family == AF_INET6 && address.is_v6()) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      boost::asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &in6->sin6_addr, bytes.size());
      // Compares the 16 address bytes alone; a scope id does not count.
      found = boost::asio::ip::address_v6(bytes, address.to_v6().scope_id()).to_bytes() == address.to_v6().to_bytes();
    }
  }
  ::freeifaddrs(list);
  return found;
}

// The host a request is for: the authority of an absolute-form target
// ("GET http://name:port/path"), which stands over the Host header, else
// the Host header; none when it has neither.
std::optional<std::string_view> named_host(const Request& req) {
  if (const auto authority = split_target(to_std(req.target())).authority) return authority;
  const auto header = req.find(beast_http::field::host);
  if (header == req.end()) return std::nullopt;
  return to_std(header->value());
}

class HostGuard final : public Layer {
 public:
  explicit HostGuard(AccessRules rules) : rules_(std::move(rules)) {}
  std::optional<Response> on_request(const Request& req, bool) override {
    // Both names must be the server's: the target's authority and the Host
    // header beside it.
    const auto access = rules_();
    // Holds the first name that is not the server's. The header is looked at even when the target
    // has a known authority, and a request with neither name passes.
    std::optional<std::string_view> unknown;
    if (const auto authority = split_target(to_std(req.target())).authority; authority && !known_host(*authority, access)) {
      unknown = authority;
    } else if (const auto header = req.find(beast_http::field::host);
               header != req.end() && !known_host(to_std(header->value()), access)) {
      unknown = to_std(header->value());
    }
    if (!unknown) return std::nullopt;
    std::string text = "unknown host: this server does not answer to \"";
    text += unknown->substr(0, 200);
    text += "\"; list the name in the web server's allowed_hosts to use it";
    return plain_text(Status::misdirected_request, text);
  }
  void on_response(const Request&, Response&) override {}

 private:
  AccessRules rules_;
};

// Answers preflight requests itself and marks other responses with the origin that may read them.
// A preflight from an unlisted origin gets 403; an ordinary request from there still goes on past
// this layer, and its response merely lacks the header that lets a browser show it to the page.
class CrossOrigin final : public Layer {
 public:
  explicit CrossOrigin(AccessRules rules) : rules_(std::move(rules)) {}
  std::optional<Response> on_request(const Request& req, bool) override {
    if (req.method() != Verb::options || req.find(beast_http::field::access_control_request_method) == req.end()) {
      return std::nullopt;
    }
    if (!may_read(req)) {
      return plain_text(Status::forbidden, "cross-origin request refused: Origin is not allowed to use this server");
    }
    // The allowed origin is not set here: finish() calls on_response() for the layer that answered
    // too, and that adds it.
    Response res{Status::ok, req.version()};
    res.set(beast_http::field::access_control_allow_methods, "*");
    res.set(beast_http::field::access_control_allow_headers, "*");
    res.set(beast_http::field::vary, "origin, access-control-request-method, access-control-request-headers");
    res.prepare_payload();
    return res;
  }
  void on_response(const Request& req, Response& res) override {
    const auto origin = req.find(beast_http::field::origin);
    if (origin == req.end()) return;
    // Added also when the origin is refused, because the response differs by origin and a cache
    // must not give one origin's copy to another.
    add_vary(res, "origin");
    if (!may_read(req)) return;
    res.set(beast_http::field::access_control_allow_origin, origin->value());
    res.set(beast_http::field::access_control_expose_headers, "*");
  }

 private:
  // The request's Origin is the server's own or a listed one.
  bool may_read(const Request& req) const {
    const auto origin = req.find(beast_http::field::origin);
    if (origin == req.end()) return true;
    if (!from_other_origin(req)) return true;
    const auto text = ascii_lower(to_std(origin->value()));
    for (const auto& allowed : rules_().origins) {
      if (allowed == "*" || ascii_lower(allowed) == text) return true;
    }
    return false;
  }

  AccessRules rules_;
};

}  // namespace

// Ignores the port and looks nothing up: a name that is not an address must be localhost, end in
// .localhost or be listed. A web site that points its own name at this computer (DNS rebinding) is
// therefore not recognised. Listed names are compared without a port, and a listed IPv6 address
// needs its brackets, as the parsed host keeps them.
bool known_host(std::string_view host_header, const Access& access) {
  const auto hp = parse_authority(host_header, 80);
  if (!hp) return false;
  const std::string& host = hp->host;
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  for (const auto& name : access.hosts) {
    if (ascii_lower(name) == host) return true;
  }
  const auto address = address_of(host);
  if (!address) return false;
  if (address->is_loopback()) return true;
  if (const auto bound = address_of(access.bind_host)) {
    if (!bound->is_unspecified()) return *bound == *address;
  }
  return own_address(*address);
}

bool from_other_origin(const Request& req) {
  const auto header = req.find(beast_http::field::origin);
  if (header == req.end()) {
    return false;
  }
  const auto o = origin_host(to_std(header->value()));
  const auto h = parse_authority(named_host(req).value_or(std::string_view{}), 80);
  return !(o && h && o->host == h->host && o->port == h->port);
}

std::shared_ptr<Layer> count_requests(std::shared_ptr<std::atomic<std::uint64_t>> requests) {
  return std::make_shared<CountRequests>(std::move(requests));
}

std::shared_ptr<Layer> host_guard(AccessRules rules) { return std::make_shared<HostGuard>(std::move(rules)); }

std::shared_ptr<Layer> cross_origin(AccessRules rules) { return std::make_shared<CrossOrigin>(std::move(rules)); }

std::shared_ptr<Layer> refuse_cross_origin_writes() { return std::make_shared<RefuseCrossOriginWrites>(); }

// Keeps '+' as it is, and also a '%' without two hex digits: "a+b%2" comes back unchanged. The
// result may be invalid UTF-8, which core() checks.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::expected<void, std::string> Router::route(Verb method, std::string_view pattern, Handler handler) {
  return add(method, pattern, std::move(handler), nullptr);
}

// An upgrade is a GET route without a plain handler; core() tells it apart by the upgrade handler
// being set.
std::expected<void, std::string> Router::upgrade(std::string_view pattern, UpgradeHandler handler) {
  return add(Verb::get, pattern, nullptr, std::move(handler));
}

// The layer added last is the outermost: first to see a request, last to see its response.
void Router::layer(std::shared_ptr<Layer> layer) { layers_.push_back(std::move(layer)); }

std::expected<void, std::string> Router::add(Verb method, std::string_view pattern, Handler handler,
                                             UpgradeHandler upgrade) {
  std::string error;
  error += "bad route pattern '";
  error += pattern;
  error += "'";
  if (!pattern.starts_with('/')) {
    return std::unexpected(error);
  }
  Route r{method, std::string(pattern), {}, std::move(handler), std::move(upgrade)};
  for (auto seg : split_path(pattern)) {
    const bool open = seg.find('{') != std::string_view::npos;
    const bool close = seg.find('}') != std::string_view::npos;
    if (!open && !close) {
      r.segments.push_back({false, std::string(seg)});
      continue;
    }
    // A parameter fills its whole segment: "{id}" is taken, while "{}", "a{id}" and "{a}{b}" are
    // refused.
    if (seg.size() < 3 || seg.front() != '{' || seg.back() != '}' ||
        seg.substr(1, seg.size() - 2).find_first_of("{}") != std::string_view::npos) {
      return std::unexpected(error);
    }
    std::string name(seg.substr(1, seg.size() - 2));
    for (const auto& s : r.segments) {
      if (s.param && s.text == name) return std::unexpected(error);
    }
    r.segments.push_back({true, std::move(name)});
  }
  for (const auto& other : routes_) {
    if (other.method == method && other.pattern == r.pattern) {
      std::string dup;
      dup += "route registered twice: ";
      dup += verb_text(method);
      dup += " ";
      dup += pattern;
      return std::unexpected(dup);
    }
  }
  routes_.push_back(std::move(r));
  return {};
}

// Null with an empty `allow` means that no pattern fits (404); null with a filled one means that
// the path exists but not for this method (405). The caller must pass `allow` in empty. The result
// points into routes_ and lasts only until a route is added.
const Router::Route* Router::match(Verb method, std::string_view path, std::string& allow) const {
  if (!path.starts_with('/')) {
    return nullptr;
  }
  const auto parts = split_path(path);
  auto fits = [&](const Route& r) {
    if (r.segments.size() != parts.size()) return false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Literals are compared with the path as sent, still escaped. A parameter needs at least one
      // character, so "/a/" does not fit "/a/{id}".
      if (r.segments[i].param ? parts[i].empty() : r.segments[i].text != parts[i]) return false;
    }
    return true;
  };
  // A literal segment is more specific than a parameter at the first place
  // where two fitting patterns differ.
  auto more_specific = [](const Route& a, const Route& b) {
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
      if (a.segments[i].param != b.segments[i].param) return !a.segments[i].param;
    }
    return false;
  };
  // Parameter names do not matter: "/a/{x}" for GET and "/a/{y}" for POST are one resource. `b` is
  // indexed by the length of `a`, so the lengths must be compared first.
  auto same_shape = [](const Route& a, const Route& b) {
    for (std::size_t i = 0; i < a.segments.size(); ++i) {
      if (a.segments[i].param != b.segments[i].param) return false;
      if (!a.segments[i].param && a.segments[i].text != b.segments[i].text) return false;
    }
    return true;
  };
  // The best pattern is chosen without regard to the method. With GET "/u/me" and POST "/u/{id}",
  // a POST to "/u/me" gets 405 and not the parameter route.
  const Route* best = nullptr;
  for (const auto& r : routes_) {
    if (fits(r) && (best == nullptr || more_specific(r, *best))) best = &r;
  }
  if (best == nullptr) {
    return nullptr;
  }
  const Route* exact = nullptr;
  const Route* get = nullptr;
  bool has_head = false;
  for (const auto& r : routes_) {
    if (r.segments.size() != best->segments.size() || !same_shape(r, *best)) continue;
    if (r.method == method && exact == nullptr) exact = &r;
    if (r.method == Verb::get && get == nullptr) get = &r;
    if (r.method == Verb::head) has_head = true;
  }
  if (exact != nullptr) return exact;
  // HEAD falls back to the GET route, which is why the list below adds HEAD beside GET unless a
  // HEAD route exists.
  if (method == Verb::head && get != nullptr) return get;
  allow.clear();
  for (const auto& r : routes_) {
    if (r.segments.size() != best->segments.size() || !same_shape(r, *best)) continue;
    if (!allow.empty()) allow += ",";
    allow += verb_text(r.method);
    if (r.method == Verb::get && !has_head) allow += ",HEAD";
  }
  return nullptr;
}

std::variant<Resolution::Answer, Resolution::Call, Resolution::Hand> Router::core(const Request& request,
                                                                                  const Route* route,
                                                                                  std::string_view path) const {
  PathParams params;
  const auto parts = split_path(path);
  for (std::size_t i = 0; i < route->segments.size(); ++i) {
    if (!route->segments[i].param) continue;
    // Decoded after the split, so "%2F" gives a slash within the value and not a new segment:
    // "/f/a%2Fb" on "/f/{n}" has n = "a/b".
    auto value = percent_decode(parts[i]);
    if (!skelder::utf8::valid(value)) {
      std::string text;
      text += "Invalid URL: Invalid UTF-8 in `";
      text += route->segments[i].text;
      text += "`";
      return Resolution::Answer{plain_text(Status::bad_request, text)};
    }
    params.push_back({route->segments[i].text, std::move(value)});
  }
  if (route->upgrade) {
    if (!boost::beast::websocket::is_upgrade(request)) {
      return Resolution::Answer{plain_text(Status::bad_request, "Expected a WebSocket upgrade request")};
    }
    return Resolution::Hand{route->upgrade, std::move(params)};
  }
  const bool body = route->method == Verb::post || route->method == Verb::put || route->method == Verb::patch;
  return Resolution::Call{route->handler, std::move(params), body};
}

Resolution Router::resolve(const Request& request) const {
  const auto path = split_target(to_std(request.target())).path;
  std::string allow;
  // Matched before the layers run, since they are told whether a route exists; they run even when
  // none does.
  const Route* route = match(request.method(), path, allow);
  Resolution out{Resolution::Answer{}, 0};
  for (std::size_t i = layers_.size(); i-- > 0;) {
    // Counted before the call, so a layer that answers is included and finish() gives it the
    // response too.
    ++out.layers_seen;
    if (auto answer = layers_[i]->on_request(request, route != nullptr)) {
      out.action = Resolution::Answer{std::move(*answer)};
      return out;
    }
  }
  if (route != nullptr) {
    out.action = core(request, route, path);
  } else if (!allow.empty()) {
    Response res{Status::method_not_allowed, 11};
    res.set(beast_http::field::allow, allow);
    res.prepare_payload();
    out.action = Resolution::Answer{std::move(res)};
  } else {
    out.action = Resolution::Answer{empty(Status::not_found)};
  }
  return out;
}

void Router::finish(const Request& request, Response& response, std::size_t layers_seen) const {
  layers_seen = std::min(layers_seen, layers_.size());
  // Begins with the innermost layer that saw the request. With three layers, if the middle one
  // answers, layers_seen is 2 and the indexes 1 and 2 run, in that order.
  for (std::size_t i = layers_.size() - layers_seen; i < layers_.size(); ++i) {
    layers_[i]->on_response(request, response);
  }
}

}  // namespace brivane::actors::web::http
