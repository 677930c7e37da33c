/*
 * Answers the page requests that Chromium's Fetch domain holds paused, from the handler in
 * settings_.localRequests. ServeLocal queues a request, and ServeLoop takes them out in order and
 * hands them to Answer. Answer replies through Fulfil with the body in the message, or sends
 * Chromium on to the file server for a large file. serve_mutex_ guards the queue and is not held
 * while a request is answered, so a slow handler does not hold up ServeLocal.
 */
#include "chromium_engine.hpp"

#include "quorlin/navigation.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

namespace qrl::cdp {

// Files up to this size are answered in one DevTools message; larger ones
// go through the file server in pieces.
constexpr std::uint64_t kInlineFileBytes = std::uint64_t{4} << 20;

void ChromiumEngine::ServeLocal(const std::string& session, const json& params) {
  {
    std::lock_guard lock(serve_mutex_);
    serve_queue_.emplace_back(session, params);
  }
  serve_cv_.notify_one();
}

// Runs until serve_stop_ is set; requests still queued by then are dropped without an answer.
void ChromiumEngine::ServeLoop() {
  for (;;) {
    std::pair<std::string, json> item;
    {
      std::unique_lock lock(serve_mutex_);
      // The condition is tested before sleeping too, so a request queued before the wait began is
      // not missed.
      serve_cv_.wait(lock, [&] { return serve_stop_ || !serve_queue_.empty(); });
      if (serve_stop_) return;
      item = std::move(serve_queue_.front());
      serve_queue_.pop_front();
    }
    try {
      Answer(item.first, item.second);
    } catch (const json::exception&) {
      // Not a request as the protocol describes one: left unanswered.
    }
  }
}

// A missing field falls back to its default here, while one of the wrong type throws a json
// exception, which ServeLoop catches.
void ChromiumEngine::Answer(const std::string& session, const json& params) {
  const auto request_id = params.value("requestId", std::string());
  const auto& request = params.value("request", json::object());
  const auto url = request.value("url", std::string());
  const auto page_url = ToPageUrl(url, settings_.localScheme);
  LocalResponse response;
  // rfind from position 0 tests for a prefix. Without a handler, or for a URL outside the local
  // scheme, the page gets a 404 and does not hang.
  if (!settings_.localRequests || page_url.rfind(settings_.localScheme + "://", 0) != 0) {
    response = LocalResponse{404, "Not Found", "text/plain", {}, {}, "404 Not Found", {}, 0};
  } else {
    try {
      // Whatever the handler throws becomes a 500, so the request is still answered and the loop
      // goes on.
      response = settings_.localRequests(LocalRequest{page_url, request.value("method", std::string("GET"))});
    } catch (...) {
      response = LocalResponse{500, "Internal Server Error", "text/plain", {}, {}, "500 Internal Server Error", {}, 0};
    }
  }
  // The file server is started only once a file is over the limit; one of exactly 4194304 bytes
  // still goes inline. If Start fails, the large file is read into memory below.
  if (!response.bodyFile.empty() && response.bodySize > kInlineFileBytes && files_.Start()) {
    // Too large for one answer: Chromium fetches it from the file server.
    FileAnswer file{response.status, response.statusText, {}, response.bodyFile, response.bodySize};
    if (!response.mimeType.empty())
      file.headers.emplace_back("Content-Type",
                                response.mimeType + (response.charset.empty() ? "" : "; charset=" + response.charset));
    for (const auto& header : response.headers) file.headers.push_back(header);
    // A frame without an entry in frame_shares_ uses the last share.
    std::size_t share = FileServer::kShares - 1;
    {
      std::lock_guard lock(shares_mutex_);
      if (auto it = frame_shares_.find(params.value("frameId", std::string())); it != frame_shares_.end())
        share = it->second;
    }
    const auto address = files_.Offer(std::move(file), share);
    // Pages of the served names may read from loopback (Chromium asks
    // before a page reaches a loopback address); asked once per name.
    const auto origin = url.substr(0, url.find('/', url.find("//") + 2));
    json go = {{"requestId", request_id}, {"url", address}};
    // insert tells whether the origin is new. If so, the request goes on from the grant's reply,
    // so that the permission is settled before the fetch reaches loopback. The reply's content is
    // not looked at: a refused grant does not leave the request paused.
    if (loopback_granted_.insert(origin).second && link_) {
      link_->Send("Browser.grantPermissions", {{"permissions", json::array({"loopbackNetwork"})}, {"origin", origin}}, {},
                  [this, session, go](const Reply&) {
                    // link_ is tested again because the reply comes later, when the link may be
                    // gone.
                    if (link_) link_->Send("Fetch.continueRequest", go, session, {});
                  });
    } else if (link_) {
      link_->Send("Fetch.continueRequest", go, session, {});
    }
    return;
  }
  if (!response.bodyFile.empty()) {
    std::ifstream in(response.bodyFile, std::ios::binary);
    response.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading through the iterators leaves the stream's state alone, so this catches a file that
    // could not be opened; an empty file is answered with an empty body.
    if (!in.good() && !in.eof()) response = LocalResponse{404, "Not Found", "text/plain", {}, {}, "404 Not Found", {}, 0};
  }
  Fulfil(session, request_id, page_url, std::move(response));
}

void ChromiumEngine::Fulfil(const std::string& session, const std::string& request_id, const std::string&,
                            LocalResponse response) {
  json headers = json::array();
  if (!response.mimeType.empty())
    headers.push_back({{"name", "Content-Type"},
                       {"value", response.mimeType + (response.charset.empty() ? "" : "; charset=" + response.charset)}});
  for (const auto& [name, value] : response.headers) {
    // Redirects inside the scheme must name the served address.
    const bool location = name.size() == 8 && (name[0] == 'L' || name[0] == 'l');
    headers.push_back({{"name", name}, {"value", location ? ToServedUrl(value, settings_.localScheme) : value}});
  }
  // The protocol carries the body as base64, whatever its type.
  json fulfil = {{"requestId", request_id}, {"responseCode", response.status}, {"responseHeaders", headers},
                 {"body", Base64Encode(response.body)}};
  if (!response.statusText.empty()) fulfil["responsePhrase"] = response.statusText;
  if (link_) link_->Send("Fetch.fulfillRequest", fulfil, session, {});
}

}  // namespace qrl::cdp
