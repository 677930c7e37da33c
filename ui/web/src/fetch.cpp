/*
 * Turns each request into one `emscripten_fetch` and its completion into one call of the caller's
 * callback. A heap-allocated `Call` carries the request, callback and start time across; `fetch`
 * gives up ownership of it, and either `finished` or `refused` takes it back and frees it.
 */
#include "brivane/web/fetch.hpp"

#include <emscripten.h>
#include <emscripten/fetch.h>

#include <cstring>
#include <memory>
#include <vector>

#include "brivane/ui/text.hpp"

namespace brivane::web {

namespace {

// One request under way: what the browser reads from our memory stays here
// until the request has completed.
struct Call {
  ui::net::HttpRequest request;
  ui::net::HttpCallback done;
  // Points into the strings of `request.headers`, so those must not change once this is filled.
  std::vector<const char*> headers;  // name, value, ..., null
  double started_ms = 0;
};

// Serves both success and error: a 404 has a non-zero status, so it reaches the caller as an
// ordinary response, not as a failure.
void finished(emscripten_fetch_t* fetch) {
  std::unique_ptr<Call> call(static_cast<Call*>(fetch->userData));
  ui::net::HttpOutcome outcome;
  if (fetch->status == 0) {
    // The browser reports no status for a refused connection, a time-out or
    // a reply it could not read.
    const double elapsed = emscripten_get_now() - call->started_ms;
    // The 50 ms of slack allows for a timer firing slightly early: with a 5000 ms timeout, a
    // failure at 4960 ms counts as timed out, one at 4900 ms as unreachable.
    const bool timed_out = elapsed + 50 >= static_cast<double>(call->request.timeout.count());
    outcome = std::unexpected(std::string(timed_out ? "the request timed out" : "the hub could not be reached"));
  } else {
    ui::net::HttpResponse response;
    response.status = fetch->status;
    response.status_text = fetch->statusText;
    if (const std::size_t n = emscripten_fetch_get_response_headers_length(fetch); n > 0) {
      std::string text(n + 1, '\0');
      emscripten_fetch_get_response_headers(fetch, text.data(), text.size());
      text.resize(std::strlen(text.c_str()));
      response.headers = parse_header_lines(text);
    }
    if (fetch->data != nullptr && fetch->numBytes > 0) {
      response.body.assign(fetch->data, static_cast<std::size_t>(fetch->numBytes));
    }
    outcome = std::move(response);
  }
  // Closing frees the fetch and its data, so headers and body are copied out first.
  emscripten_fetch_close(fetch);
  call->done(std::move(outcome));
}

void refused(void* arg) {
  std::unique_ptr<Call> call(static_cast<Call*>(arg));
  call->done(std::unexpected(std::string("the browser refused the request")));
}

}  // namespace

ui::net::Headers parse_header_lines(std::string_view text) {
  ui::net::Headers out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;
    out.emplace_back(std::string(ui::trim(line.substr(0, colon))), std::string(ui::trim(line.substr(colon + 1))));
  }
  return out;
}

void FetchHttpClient::fetch(ui::net::HttpRequest request, ui::net::HttpCallback done) {
  auto call = std::make_unique<Call>();
  call->request = std::move(request);
  call->done = std::move(done);
  // Runs after the request has moved into `call`, and by reference, so the pointers refer to
  // strings that live as long as the call.
  for (const auto& [name, value] : call->request.headers) {
    call->headers.push_back(name.c_str());
    call->headers.push_back(value.c_str());
  }
  call->headers.push_back(nullptr);
  call->started_ms = emscripten_get_now();

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  // The attributes were zeroed by the init call, so copying at most size - 1 characters leaves a
  // terminator.
  std::strncpy(attr.requestMethod, call->request.method.c_str(), sizeof attr.requestMethod - 1);
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = static_cast<unsigned long>(call->request.timeout.count());
  attr.requestHeaders = call->headers.data();
  if (!call->request.body.empty()) {
    attr.requestData = call->request.body.data();
    attr.requestDataSize = call->request.body.size();
  }
  attr.onsuccess = finished;
  attr.onerror = finished;
  attr.userData = call.get();
  // Ownership must leave the `unique_ptr` here, or the call would be freed on return with the
  // request still under way.
  Call* raw = call.release();
  if (emscripten_fetch(&attr, raw->request.url.c_str()) == nullptr) {
    // Completion never runs inside `fetch`: the caller may hold locks.
    emscripten_async_call(refused, raw, 0);
  }
}

}  // namespace brivane::web
