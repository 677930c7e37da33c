#include "brivane/app/actors/web/routes/cameras.hpp"

#include <exception>
#include <mutex>
#include <string>
#include <variant>


#include "brivane/app/actors/web/http/extract.hpp"
#include "brivane/app/actors/web/routes/blocking.hpp"
#include "brivane/app/state/config.hpp"
#include "brivane/app/state/state.hpp"
#include "brivane/cameras/cameras.hpp"
#include "skelder/codec.hpp"
#include "skelder/log.hpp"

namespace brivane::actors::web::routes::cameras {

namespace {

constexpr std::string_view kLogTarget = "brivane::actors::web::routes::cameras";
constexpr std::string_view kCameraPrefix = "camera.";
constexpr std::size_t kPoseErrorChars = 300;

std::shared_ptr<spdlog::logger> logger() { return skelder::log::get(kLogTarget); }

std::string quoted(std::string_view before, std::string_view text) {
  std::string out(before);
  out.append("'").append(text).append("'");
  return out;
}

std::string actor_of(const http::Exchange& exchange) {
  return std::string(exchange.param("actor").value_or(std::string_view{}));
}

http::Response jpeg(const std::vector<std::uint8_t>& bytes) {
  http::Response res{http::Status::ok, 11};
  res.set(http::beast_http::field::content_type, "image/jpeg");
  res.set(http::beast_http::field::cache_control, "no-store");
  res.body().assign(bytes.begin(), bytes.end());
  return res;
}

// The length of the UTF-8 sequence that starts at `i`, 1 for a byte that
// starts none (it then counts as one character).
std::size_t sequence_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t n = 1;
  unsigned min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    min = 0x10000;
  } else {
    return 1;
  }
  if (i + n > text.size()) return 1;
  unsigned cp = lead & (0xFFu >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 1;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 1;
  return n;
}

std::string header_safe(std::string_view text) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size() && chars < kPoseErrorChars; ++chars) {
    const auto n = sequence_length(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    out.push_back(n == 1 && c >= 32 && c <= 126 ? static_cast<char>(c) : '?');
    i += n;
  }
  return out;
}


using ::brivane::cameras::LiveFrame;

// The answer to a live request: the frame's, or 204 without one.
http::Response live_answer(const WebState& state, const std::string& actor, const LiveFrame* frame);

// One live request's wait: the camera's next frame and the timer race, the
// first to come answers; the waiter place goes back with the watch.
class LiveWait {
 public:
  LiveWait(std::shared_ptr<WebState> state, http::Exchange exchange, std::string actor)
      : exchange(std::move(exchange)), state_(std::move(state)), actor_(std::move(actor)) {}

  // Keeps the watch until the answer, and a look at the timer (whose ring
  // holds this wait: the wait ends with the timer, also when the server
  // goes); drops them at once when the answer came first.
  void hold(std::unique_ptr<::brivane::cameras::LiveWatch> watch, const std::shared_ptr<Alarm>& alarm) {
    {
      std::lock_guard lock(mutex_);
      if (!answered_) {
        watch_ = std::move(watch);
        alarm_ = alarm;
        return;
      }
    }
    if (alarm) alarm->cancel();
  }

  // Answers with the frame, or 204 without one; only the first call counts.
  void finish(const std::shared_ptr<const LiveFrame>& frame) {
    std::unique_ptr<::brivane::cameras::LiveWatch> watch;
    std::shared_ptr<Alarm> alarm;
    {
      std::lock_guard lock(mutex_);
      if (answered_) return;
      answered_ = true;
      watch = std::move(watch_);
      alarm = alarm_.lock();
    }
    if (alarm) alarm->cancel();
    watch.reset();  // the waiter place goes back before the answer
    exchange.respond(live_answer(*state_, actor_, frame.get()));
  }

  const http::Exchange exchange;

 private:
  const std::shared_ptr<WebState> state_;
  const std::string actor_;
  std::mutex mutex_;
  bool answered_ = false;
  std::unique_ptr<::brivane::cameras::LiveWatch> watch_;
  std::weak_ptr<Alarm> alarm_;
};

http::Response live_answer(const WebState& state, const std::string& actor, const LiveFrame* frame) {
  const auto live = live_state(state.system->cameras()->body_tracking(), state.system->config().body_tracking(), actor);
  if (!frame) {
    http::Response res{http::Status::no_content, 11};
    res.set(http::beast_http::field::cache_control, "no-store");
    pose_headers(res, live);
    return res;
  }
  http::Response res{http::Status::ok, 11};
  res.set(http::beast_http::field::content_type, "image/jpeg");
  res.set(http::beast_http::field::cache_control, "no-store");
  res.insert("X-Frame-Seq", std::to_string(frame->seq));
  res.insert("X-Frame-Time-Ns", std::to_string(frame->time_ns));
  if (frame->pose) {
    if (valid_header_value(*frame->pose)) {
      res.insert("X-Pose", http::to_beast(*frame->pose));
    } else {
      logger()->debug("{}: live pose left out, not a valid header: {}", actor, *frame->pose);
    }
  }
  pose_headers(res, live);
  if (frame->jpeg) res.body().assign(frame->jpeg->begin(), frame->jpeg->end());
  return res;
}
}  // namespace

LiveState live_state(const ::brivane::cameras::BodyTracking& tracking,
                     const config::BodyTrackingSection& body_tracking, std::string_view actor) {
  auto live = tracking.live_state(actor, body_tracking);
  return {std::move(live.state), std::move(live.message)};
}

bool valid_header_value(std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

http::Response& pose_headers(http::Response& response, const LiveState& state) {
  response.insert("X-Pose-State", http::to_beast(state.state));
  if (state.error) response.insert("X-Pose-Error", header_safe(*state.error));
  return response;
}

void get_cameras(std::shared_ptr<WebState> state, http::Exchange exchange) {
  on_blocking(*state, exchange, [state, exchange] {
    std::string failure;
    try {
      auto list = state->system->cameras()->frames().list();
      return exchange.respond(http::json_text(http::Status::ok, skelder::json::to_json(list)));
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    logger()->warn("cameras: listing failed: {}", failure);
    exchange.respond(text_response(http::Status::internal_server_error, "listing the cameras failed: " + failure));
  });
}

void get_camera_still(std::shared_ptr<WebState> state, http::Exchange exchange) {
  const auto actor = actor_of(exchange);
  auto still = state->system->cameras()->frames().still(actor);
  if (!still) return exchange.respond(text_response(http::Status::not_found, quoted("no frame from ", actor)));
  exchange.respond(jpeg(*still));
}

void get_camera_live(std::shared_ptr<WebState> state, http::Exchange exchange) {
  get_camera_live_with(std::move(state), std::move(exchange), kLiveWait);
}

void get_camera_live_with(std::shared_ptr<WebState> state, http::Exchange exchange, std::chrono::nanoseconds wait) {
  std::optional<std::uint64_t> after;
  http::QueryReader query(exchange.query());
  query.optional("after", after);
  if (auto read = query.finish(); !read) return exchange.respond(std::move(read.error()));

  const auto actor = actor_of(exchange);
  const bool camera = actor.starts_with(kCameraPrefix) &&
                      state->system->config().camera(std::string_view(actor).substr(kCameraPrefix.size()));
  if (!camera) return exchange.respond(text_response(http::Status::not_found, quoted("no camera ", actor)));

  auto& frames = state->system->cameras()->frames();
  frames.watch_live(actor, ::brivane::cameras::Clock::now());

  // The wait holds no thread: the camera's next frame and a timer race on
  // the connection's strand, the first one answers. The frame service gives
  // a frame at hand at once and treats an `after` beyond every number given
  // out as 0.
  auto wait_state = std::make_shared<LiveWait>(state, exchange, actor);
  // The frame slot holds the callback until the wait ends; it holds the wait
  // weakly, so a wait that ended with the server is not kept.
  const std::weak_ptr<LiveWait> weak = wait_state;
  const Executor server = state->executor ? state->executor : exchange.executor();
  auto next = frames.watch_next_live(actor, after.value_or(0), [weak, server](std::shared_ptr<const LiveFrame> frame) {
    // On the camera's thread: answer on the server's, and only look the
    // wait up there, so that the camera never holds it.
    post(server, [weak, frame = std::move(frame)] {
      if (auto w = weak.lock()) w->finish(frame);
    });
  });
  if (std::holds_alternative<::brivane::cameras::Busy>(next)) {
    return exchange.respond(
        text_response(http::Status::service_unavailable, quoted("too many live requests waiting on ", actor)));
  }
  if (auto* frame = std::get_if<std::shared_ptr<const LiveFrame>>(&next)) return wait_state->finish(*frame);
  wait_state->hold(std::move(std::get<std::unique_ptr<::brivane::cameras::LiveWatch>>(next)),
                   Alarm::start(exchange.executor(), wait, [wait_state] { wait_state->finish(nullptr); }));
  // A viewer that goes away gives its waiter place back at once (answered
  // as at the wait's end, should it still read).
  exchange.on_hang_up([weak] {
    if (auto w = weak.lock()) w->finish(nullptr);
  });
}

}  // namespace brivane::actors::web::routes::cameras
