#include "chromium_engine.hpp"
#include "protocol_values.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

namespace qrl::cdp {

// A still not back by then is taken as lost: what waits for it goes on.
constexpr auto kStillLimit = std::chrono::milliseconds(15000);
// Input waits at most this long for the page to draw after a still.
constexpr auto kSettleLimit = std::chrono::milliseconds(1000);
// A frame of this much text (base64) is heavy: the next one's making may keep
// Chromium's browser process from answering for a second (FloodWatch). So
// is every frame of a view of this many pixels, whose page may begin to
// paint noise (in PNG, 64 MB at 4096x4096) at any frame.
constexpr std::size_t kHeavyFrameText = std::size_t{4} << 20;
constexpr std::int64_t kHeavyViewPixels = std::int64_t{2048} * 2048;
// A heavy frame due for longer is no longer taken as the browser's work.
constexpr auto kFrameGraceLimit = std::chrono::milliseconds(10000);
// The frame's token is let go this long after it came: the probe's answer,
// written after it, is read by then.
constexpr auto kFrameGraceAfter = std::chrono::milliseconds(300);

void ChromiumView::ExpectFrame(bool heavy) {
  if (framing_ && engine_) engine_->PostDelayed([done = std::move(framing_)] {}, kFrameGraceAfter);
  framing_.reset();
  ++framing_serial_;
  if (!heavy || !alive() || hidden_) return;
  framing_ = engine_->Framing();
  engine_->PostDelayed([weak = weak_from_this(), serial = framing_serial_] {
    auto view = weak.lock();
    if (view && view->framing_serial_ == serial) view->framing_.reset();
  }, kFrameGraceLimit);
}

void ChromiumView::ApplyMetrics(bool restart_screencast) {
  if (!alive() || !events_) return;
  const Rect rect = events_->GetViewRect();
  const ScreenInfo screen = events_->GetScreenInfo();
  view_rect_ = rect;
  view_rect_.width = std::max(1, rect.width);
  view_rect_.height = std::max(1, rect.height);
  scale_ = screen.deviceScaleFactor > 0 ? screen.deviceScaleFactor : 1.0;
  // Chromium sizes its device pixels by rounding up.
  // (Held to the largest view: frames are allocated at this size.)
  pixel_width_ = std::clamp(static_cast<int>(std::ceil(std::min<double>(view_rect_.width * scale_, kMaxViewSide) - 1e-4)),
                            1, kMaxViewSide);
  pixel_height_ = std::clamp(static_cast<int>(std::ceil(std::min<double>(view_rect_.height * scale_, kMaxViewSide) - 1e-4)),
                             1, kMaxViewSide);
  if (still_out_) {
    metrics_held_ = true;
    restart_held_ = restart_held_ || restart_screencast;
    return;
  }
  SendMetrics(restart_screencast);
}

void ChromiumView::SendMetrics(bool restart_screencast) {
  if (!alive()) return;
  const double zoom = Zoom();
  const int css_width = std::clamp(static_cast<int>(std::lround(view_rect_.width / zoom)), 1, kMaxCssSide);
  const int css_height = std::clamp(static_cast<int>(std::lround(view_rect_.height / zoom)), 1, kMaxCssSide);
  Send("Emulation.setDeviceMetricsOverride",
       {{"width", css_width}, {"height", css_height}, {"deviceScaleFactor", scale_ * zoom},
        {"mobile", false}, {"screenWidth", css_width}, {"screenHeight", css_height}});
  if (restart_screencast && !hidden_) {
    Send("Page.stopScreencast", json::object());
    StartScreencast();
    // The screencast waits for the page to change; the new size is shown at
    // once, and once more shortly after: the first still can be taken before
    // the page is laid out anew, and come after the screencast's new frame.
    TakeStill(0);
    auto self = shared_from_this();
    ui_->PostDelayedTask([self] { self->TakeStill(0); }, std::chrono::milliseconds(250));
  }
}

void ChromiumView::StartScreencast(int attempt) {
  if (hidden_ || !alive()) return;
  if (attempt == 0) ExpectFrame(std::int64_t{pixel_width_} * pixel_height_ >= kHeavyViewPixels);
  const int every = settings_.frameRate >= 45 ? 1 : std::max(1, 60 / std::max(1, settings_.frameRate));
  json params = transparent() ? json{{"format", "png"}, {"everyNthFrame", every}}
                              : json{{"format", "jpeg"}, {"quality", 90}, {"everyNthFrame", every}};
  // Frames come in CSS pixels, held to the view's pixels: below a scale of 1
  // a page is larger in CSS pixels than its view, and Chromium would make its
  // frames at that size (a 4000x4000 view at scale 0.25 as 16000x16000,
  // taking its browser process to 2.8 GiB and its GPU process to 3.9), past
  // the 8192x8192 pixels a frame is decoded at (such a view never painted).
  params["maxWidth"] = pixel_width_;
  params["maxHeight"] = pixel_height_;
  auto self = shared_from_this();
  Send("Page.startScreencast", params, [self, attempt](const Reply& r) {
    // Refused while a new document commits: asked again shortly.
    if (!r.ok && attempt < 20 && self->alive())
      self->ui_->PostDelayedTask([self, attempt] { self->StartScreencast(attempt + 1); },
                                 std::chrono::milliseconds(100));
  });
}

void ChromiumView::WasHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  if (hidden) {
    Send("Page.stopScreencast", json::object());
    ExpectFrame(false);
  } else {
    StartScreencast();
    TakeStill(0);
  }
}

void ChromiumView::OnFrame(const json& params) {
  const auto* data = params.contains("data") && params["data"].is_string() ? &params["data"].get_ref<const std::string&>() : nullptr;
  ExpectFrame((data && data->size() >= kHeavyFrameText) ||
              std::int64_t{pixel_width_} * pixel_height_ >= kHeavyViewPixels);
  // Acknowledge at once so that Chromium sends the next frame while this one is drawn.
  Send("Page.screencastFrameAck", {{"sessionId", params.value("sessionId", 0)}});
  dropping_frames_ = false;
  if (!data || !DecodeBase64(*data, jpeg_)) return;
  auto image = transparent() ? DecodePng(jpeg_, PngAlpha::kPremultiplied) : DecodeJpeg(jpeg_);
  if (!image) return;
  ++frames_;
  const bool exact = image->width == pixel_width_ && image->height == pixel_height_;
  Paint(*image, exact);
  if (!exact) {
    // Screencast frames at a scale other than 1 come in CSS pixels: the frame
    // is drawn scaled at once, and an exact still follows once the page rests.
    auto self = shared_from_this();
    const auto frame = frames_;
    engine_->PostDelayed([self, frame] { self->TakeStill(frame); }, std::chrono::milliseconds(120));
  }
}

// A frame too large for the link (a transparent 4096x4096 view of noise
// makes 85 MB of text) is lost, but the screencast sends no other frame
// until it is acked: it is acked as any other, from its last bytes, which
// hold its number ("sessionId":N, the params' last member) before the
// flat session's own. The view keeps its last frame, and the game is told
// once for each run of such frames.
void ChromiumView::OnOversizedFrame(const Oversized& message) {
  if (!alive()) return;
  ExpectFrame(true);
  constexpr std::string_view kMember = R"("sessionId":)";
  std::optional<std::int64_t> ack;
  for (auto at = message.tail.rfind(kMember); at != std::string::npos && !ack;
       at = at == 0 ? std::string::npos : message.tail.rfind(kMember, at - 1)) {
    std::int64_t number = 0;
    const char* first = message.tail.data() + at + kMember.size();
    const char* last = message.tail.data() + message.tail.size();
    if (auto [end, error] = std::from_chars(first, last, number); error == std::errc() && end != first) ack = number;
  }
  if (ack) Send("Page.screencastFrameAck", {{"sessionId", *ack}});
  if (std::exchange(dropping_frames_, true) || !events_) return;
  events_->OnEngineNotice("warning", "Dropped a frame of " + std::to_string(message.size >> 20) +
                                         " MiB as DevTools text (past the " + std::to_string(kMaxMessageBytes >> 20) +
                                         " MiB the host takes from Chromium), and the next ones as large: the view "
                                         "keeps its last frame until one fits");
}

// A still of the page in device pixels. For a frame number, only while no
// newer frame came; 0 takes one in any case.
void ChromiumView::TakeStill(std::uint64_t frame, int attempt) {
  if (!alive() || (frame != 0 && frame != frames_)) return;
  if (still_out_ || input_out_ > 0 || !held_input_.empty()) {  // (metrics are held only while a still is out)
    still_next_ = frame == 0 || still_next_ == std::uint64_t{0} ? 0 : frame;
    if (!still_out_ && input_out_ > 0 && std::exchange(input_watched_, input_period_) != input_period_) {
      // Input that is never answered holds no still for ever.
      ui_->PostDelayedTask([weak = weak_from_this(), period = input_period_] {
        auto view = weak.lock();
        if (view && view->input_out_ > 0 && view->input_period_ == period) view->ForgetInputOut();
      }, kStillLimit);
    }
    return;
  }
  auto self = shared_from_this();
  json still = transparent() ? json{{"format", "png"}, {"optimizeForSpeed", true}}
                             : json{{"format", "jpeg"}, {"quality", 95}, {"optimizeForSpeed", true}};
  const std::uint64_t serial = ++stills_;
  still_out_ = Send("Page.captureScreenshot", still,
       [self, frame, attempt, serial](const Reply& r) {
         const bool given_up = serial != self->stills_;  // (a still of a document that went)
         self->StillBack(serial);
         if (given_up) return;
         if (!r.ok && frame == 0 && attempt < 10 && self->alive()) {  // refused while a document commits
           self->ui_->PostDelayedTask([self, attempt] { self->TakeStill(0, attempt + 1); },
                                      std::chrono::milliseconds(100));
           return;
         }
         if (!r.ok || !self->alive() || (frame != 0 && frame != self->frames_)) return;
         std::vector<std::uint8_t> bytes;
         if (!DecodeBase64(r.result->value("data", std::string()), bytes)) return;
         auto image = self->transparent() ? DecodePng(bytes, PngAlpha::kStraight) : DecodeJpeg(bytes);
         if (!image) return;
         if (frame == 0) ++self->frames_;  // a newer still than any frame's pending one
         self->Paint(*image, image->width == self->pixel_width_ && image->height == self->pixel_height_);
       });
  if (still_out_)
    ui_->PostDelayedTask([weak = weak_from_this(), serial] {
      if (auto view = weak.lock()) view->StillBack(serial);
    }, kStillLimit);
}

// Still `serial` is back (or lost): the metrics and stills held for it go out.
void ChromiumView::StillBack(std::uint64_t serial) {
  if (serial != stills_ || !still_out_) return;
  still_out_ = false;
  if (std::exchange(metrics_held_, false)) SendMetrics(std::exchange(restart_held_, false));
  if (still_out_) {
    still_next_.reset();  // the still of the new metrics shows all that was asked for
    return;
  }
  Settle();
}

void ChromiumView::Settle() {
  settling_ = true;
  auto done = [weak = weak_from_this(), round = ++settles_] {
    auto view = weak.lock();
    if (!view || !view->settling_ || round != view->settles_) return;
    view->settling_ = false;
    view->ReleaseHeldInput();
  };
  // In the engine's own world, whose functions no page can replace.
  if (engine_context_id_ == 0 ||
      !Send("Runtime.evaluate",
            {{"expression", "new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)))"},
             {"contextId", engine_context_id_}, {"awaitPromise", true}, {"silent", true}},
            [done](const Reply&) { done(); }))
    return done();
  ui_->PostDelayedTask(done, kSettleLimit);
}

void ChromiumView::Paint(const BgraImage& image, bool exact) {
  if (!alive()) return;
  const std::vector<Rect> dirty = {Rect{0, 0, pixel_width_, pixel_height_}};
  if (exact) {
    events_->OnPaint(PaintElement::kView, dirty, image.pixels.data(), image.width, image.height);
    return;
  }
  ScaleBgra(image, pixel_width_, pixel_height_, scaled_);
  events_->OnPaint(PaintElement::kView, dirty, scaled_.data(), pixel_width_, pixel_height_);
}

}  // namespace qrl::cdp
