#pragma once
// The router: routes in registration order, path patterns with `{name}`
// segments, and the layers around them.
//
// A request is matched against the routes first. The layers then see it from
// the outermost inwards and may answer it themselves; otherwise the matched
// route answers (or the router: 404 for an unknown path, 405 with Allow for a
// known path and another method). Every answer then passes back out through
// the layers the request went through, innermost first. A GET route also
// answers HEAD; the server sends that answer's headers without its body.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "brivane/app/actors/web/http/message.hpp"

namespace brivane::actors::web::http {

// One layer around the routes.
class Layer {
 public:
  virtual ~Layer() = default;
  // Sees a request on its way in; an answer given here is final, nothing
  // further in runs. `routed` says whether a route (path and method) matched.
  virtual std::optional<Response> on_request(const Request& request, bool routed) = 0;
  // Sees every answer to a request that passed `on_request`, or that it
  // answered itself.
  virtual void on_response(const Request& request, Response& response) = 0;
};

// Adds one to the counter for every request that reaches a route, whatever
// the answer; passes requests and answers on unchanged.
std::shared_ptr<Layer> count_requests(std::shared_ptr<std::atomic<std::uint64_t>> requests);

// Who may reach the server and read its answers, as the settings say now.
struct Access {
  // The host of the bind address ("0.0.0.0" and "::" bind every address).
  std::string bind_host;
  // More names the server answers to (the web server's `allowed_hosts`).
  std::vector<std::string> hosts;
  // Origins whose pages may read the answers (its `allowed_origins`); "*"
  // lets every page read.
  std::vector<std::string> origins;
};
using AccessRules = std::function<Access()>;

// Whether the Host header's name is one the server answers to: the bind
// address, a loopback name or address, one of this computer's own
// addresses, or a listed name (the port is not looked at). A page whose
// name was made to point at this computer (DNS rebinding) names itself.
bool known_host(std::string_view host, const Access& access);

// Refuses, with 421 and a plain-text reason, a request whose Host header,
// or the authority of its absolute-form target ("GET http://name/path"),
// names a host the server does not answer to. A request with neither (a
// program speaking HTTP/1.0) passes.
std::shared_ptr<Layer> host_guard(AccessRules rules);

// The cross-origin policy: a page of the server's own origin, or of a
// listed one, may read answers (Access-Control-Allow-Origin names it); a
// preflight from such a page is answered here, on any path, allowing every
// method and request header. A preflight from any other page is refused
// with 403; its other requests get no cross-origin header, so its browser
// keeps the answer from it. Requests without Origin are not affected.
std::shared_ptr<Layer> cross_origin(AccessRules rules);

// Refuses, with 403 and a plain-text reason, a POST, PUT, PATCH or DELETE
// whose Origin header is present and does not name the host and port the
// request is for (its absolute-form target's authority, else its Host
// header). Requests without Origin and other methods pass. Keeps
// web pages of other sites from changing the hub's state through a visitor's
// browser, which the permissive cross-origin policy alone would allow.
std::shared_ptr<Layer> refuse_cross_origin_writes();

// The request carries an Origin header that does not name the host and port
// the request is for (as above): it comes from a page of another site.
bool from_other_origin(const Request& request);

// What the router makes of one request.
struct Resolution {
  struct Answer {
    Response response;
  };
  struct Call {
    Handler handler;
    PathParams params;
    // Whether the route is given the request's body: a route of POST, PUT
    // or PATCH is; one of GET, HEAD, DELETE or another method gets the
    // request without it (a body sent with it is read past and dropped).
    bool body = false;
  };
  struct Hand {
    UpgradeHandler handler;
    PathParams params;
  };
  std::variant<Answer, Call, Hand> action;
  // How many layers, from the outermost, saw the request: the answer goes
  // back out through these.
  std::size_t layers_seen = 0;
};

class Router {
 public:
  // Registers a route. Fails on a pattern that does not begin with '/', has
  // an empty, unnamed or partly named `{}` segment or a parameter name twice,
  // and on a method and pattern registered before.
  std::expected<void, std::string> route(Verb method, std::string_view pattern, Handler handler);
  // A GET route whose WebSocket upgrade requests are handed to `handler`
  // with their connection; a plain GET there answers 400.
  std::expected<void, std::string> upgrade(std::string_view pattern, UpgradeHandler handler);
  // Adds a layer outside those added before (the first added is innermost).
  void layer(std::shared_ptr<Layer> layer);

  Resolution resolve(const Request& request) const;
  // Passes an answer back out through the layers that saw the request.
  void finish(const Request& request, Response& response, std::size_t layers_seen) const;

 private:
  struct Segment {
    bool param;
    std::string text;  // the literal, or the parameter's name
  };
  struct Route {
    Verb method;
    std::string pattern;
    std::vector<Segment> segments;
    Handler handler;
    UpgradeHandler upgrade;
  };
  std::expected<void, std::string> add(Verb method, std::string_view pattern, Handler handler,
                                       UpgradeHandler upgrade);
  std::variant<Resolution::Answer, Resolution::Call, Resolution::Hand> core(const Request& request,
                                                                          const Route* route,
                                                                          std::string_view path) const;
  // The best route for the path and method, and the methods the path allows.
  const Route* match(Verb method, std::string_view path, std::string& allow) const;

  std::vector<Route> routes_;
  std::vector<std::shared_ptr<Layer>> layers_;  // innermost first
};

// Percent-decodes a path segment; a '%' not followed by two hexadecimal
// digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace brivane::actors::web::http
