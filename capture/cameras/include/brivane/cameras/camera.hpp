#pragma once
// The camera runner: drives one camera card for as long as its actor runs.
// It opens the configured source on a capture thread, keeps the card's rows
// current, feeds every frame to the clip recorder, the still slot and the
// live route, turns shot triggers into clips, saves each finished clip on a
// thread of its own, and reconnects with back-off when the camera fails.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "brivane/cameras/cameras.hpp"
#include "harlen/recorder.hpp"
#include "harlen/source.hpp"

namespace brivane::cameras::camera {

// One shot trigger of the bus, as the camera actor hands it over.
struct Trigger {
  std::optional<std::uint64_t> timestamp;  // ms since the Unix epoch
  std::string card;    // the sender's card key, or its bus actor id
  std::string device;  // the device kind as the shot records name it
  std::string shot_id;
  std::uint32_t shot_number = 0;
};

struct NothingYet {};
struct Closed {};
using Input = std::variant<NothingYet, Closed, Trigger>;
// Asked without blocking for the next input of the actor's bus receiver.
using InputSource = std::function<Input()>;

// What a clip carries for each shot it serves.
struct Tag {
  ClipShot shot;
  std::uint64_t generation = 0;
};
using Clip = harlen::recorder::Clip<Tag>;
using Recorder = harlen::recorder::ClipRecorder<Tag>;

// The (card, shot id) pairs of the last 64 accepted triggers.
class SeenTriggers {
 public:
  // False when the pair was seen already; else remembers it.
  bool accept(const std::string& card, const std::string& shot_id);

 private:
  std::deque<std::pair<std::string, std::string>> seen_;
};

struct Recording {
  Recorder recorder;
  SeenTriggers seen;
  static Recording make(const BrivaneConfig& doc);

  // Hands one trigger, placed at `at_ns` on the capture clock, to the
  // recorder; none when it is ignored (no impact lead, or a repeat).
  std::optional<harlen::recorder::TriggerOutcome> trigger(const Trigger& t, const BrivaneConfig& doc, const Turn& turn,
                                                          std::uint64_t generation, std::uint64_t at_ns);
};

// Where a trigger lies on the capture clock: `capture_now` less the age of
// its timestamp by the wall clock (never below 0; a future stamp is now).
std::uint64_t trigger_time(std::uint64_t capture_now, std::int64_t wall_ms, std::optional<std::uint64_t> timestamp);

class Camera {
 public:
  // Returns once the input source reports closed.
  static void run(std::shared_ptr<Cameras> service, std::string card, CameraSection section, Events events,
                  Events raw_events, InputSource next_input);
};

// Opens the section's source: the test pattern, the camera of that id, or
// the first camera of the configured name when the id is gone.
std::expected<harlen::BoxedSource, harlen::Error> open_source(Cameras& service, std::string_view card,
                                                              const CameraSection& section);
// The rows of a card without a capture.
StatusRows idle_rows(std::string_view error);
std::string_view position_label(CameraPosition p);
// Writes one finished clip and registers it; reports through the events.
void save(std::shared_ptr<Cameras> service, std::string card, Events events, Events raw_events, Clip clip);
// In the live body-tracking mode, asks for the configured pose model.
void want_models(Cameras& service);

// The frame rate a card shows: the first achieved rate, then a new one only
// when it differs by at least 2 % of the mode rate and at least 1 fps.
double shown_fps(std::optional<double> shown, double achieved, double mode_fps);

// One alert per session for a camera below half its mode rate for 10 s.
class SlowCheck {
 public:
  using Time = std::chrono::steady_clock::time_point;
  explicit SlowCheck(Time session_start) : start_(session_start) {}
  // True when the alert is due now.
  bool update(Time now, double achieved, double mode_fps);

 private:
  Time start_;
  std::optional<Time> since_;
  bool sent_ = false;
};

// Where the newest frame of a turn goes: the live pose worker, the live
// slot at most 15 times a second, or nowhere when nobody watches.
class LiveRoute {
 public:
  using Starter = std::function<std::expected<std::unique_ptr<LiveWorker>, std::string>()>;
  LiveRoute(std::shared_ptr<Cameras> service, std::string card);
  LiveRoute(std::shared_ptr<Cameras> service, std::string card, Starter starter);
  void route(std::uint64_t time_ns, const harlen::Bytes& jpeg);
  // Drops the worker (the capture session ended).
  void reset() { worker_.reset(); }
  bool has_worker() const { return worker_ != nullptr; }
  std::uint32_t restarts() const { return restarts_; }

 private:
  void leave_live();
  void plain(std::uint64_t time_ns, const harlen::Bytes& jpeg);
  std::shared_ptr<Cameras> service_;
  std::string card_;
  Starter starter_;
  std::unique_ptr<LiveWorker> worker_;
  std::uint32_t restarts_ = 0;
  std::optional<std::uint64_t> next_plain_;
};

// The hooks a camera's live worker runs with.
LiveHooks live_hooks(std::shared_ptr<Cameras> service, std::string card);

}  // namespace brivane::cameras::camera
