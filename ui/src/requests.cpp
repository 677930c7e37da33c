/*
 * Builds the HTTP requests to the hub and files their answers in PendingValues. Each callback
 * decodes its outcome first, stores the value inside pending->with() and may then ask for a
 * repaint. The callbacks capture copies of pending_ and repaint_ instead of the HubApi itself.
 * Tags, generations and numbers travel with a request into its stored reply, so that the reader
 * can tell which request it answers.
 */
#include "brivane/ui/requests.hpp"

#include <chrono>

namespace brivane::ui::net {
namespace {

using namespace std::chrono_literals;

// Replaces a header that is already there, so a request never carries two values for one name. The
// comparison is exact, so the name must be spelled in the same case as in get() and post().
void set_header(Headers& h, std::string_view name, std::string value) {
  for (auto& [k, v] : h) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  h.emplace_back(std::string(name), std::move(value));
}

HttpRequest get(std::string url) { return HttpRequest{"GET", std::move(url), {{"Accept", "*/*"}}, {}, 30s}; }

HttpRequest post(std::string url) {
  return HttpRequest{"POST", std::move(url), {{"Accept", "*/*"}, {"Content-Type", "text/plain; charset=utf-8"}}, {},
                     30s};
}

HttpRequest post_json_request(std::string url, std::string body) {
  auto r = post(std::move(url));
  // Overrides the plain text type that post() sets.
  set_header(r.headers, "Content-Type", "application/json");
  r.body = std::move(body);
  return r;
}

template <class T>
std::string json_or_empty(const T& value) {
  try {
    return skelder::json::to_json(value);
  } catch (const std::exception&) {
    // A value that cannot be written as JSON gives an empty body instead of letting the exception
    // out into the caller.
    return {};
  }
}

std::string shot_path(std::string_view shot) { return "/api/shots/" + std::string(shot); }

}  // namespace

// The extension goes in without its leading dot and may have two parts: "pose.json" for camera a
// ends the address in "/video/a.pose.json".
std::string clip_url(std::string_view shot, std::string_view camera, std::string_view extension) {
  return api_url(shot_path(shot) + "/video/" + std::string(camera) + "." + std::string(extension));
}

std::string analyze_url(std::string_view shot, std::string_view camera) {
  return api_url(shot_path(shot) + "/video/" + std::string(camera) + "/analyze");
}

std::string export_url(std::string_view format, bool metric) {
  return api_url("/api/shots/export?format=" + std::string(format) + "&units=" + (metric ? "metric" : "imperial"));
}

// Accepts just two kinds of address under the hub's base: the shot export and a shot's .avi clip.
// The query and fragment are cut off before the path is compared, so export options do not matter.
bool download_url(std::string_view url) {
  const std::string base = base_url();
  if (!url.starts_with(base)) return false;
  std::string_view path = url.substr(base.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path == "/api/shots/export") return true;
  constexpr std::string_view kShots = "/api/shots/";
  if (!path.starts_with(kShots)) return false;
  const std::string_view rest = path.substr(kShots.size());
  const std::size_t video = rest.find("/video/");
  // The shot part must not be empty and no slash may follow the camera part; 7 is the length of
  // "/video/". For "12/video/a.avi" the search starts at the a and finds none, while
  // "12/video/a/b.avi" is turned down.
  return video != std::string_view::npos && video > 0 && rest.ends_with(".avi") &&
         rest.find('/', video + 7) == std::string_view::npos;
}

// For requests whose failure the reader has to learn about: whatever decode returns is stored,
// errors included. Decoding happens before pending->with(), which keeps that call short.
template <class Decode, class Store>
void HubApi::stored(HttpRequest req, Decode decode, Store store) {
  send(std::move(req), [pending = pending_, repaint = repaint_, decode = std::move(decode),
                        store = std::move(store)](HttpOutcome outcome) mutable {
    auto value = decode(outcome);
    pending->with([&](PendingValues& v) { store(v, std::move(value)); });
    if (repaint) repaint();
  });
}

// For replies that are only of use when they succeed: on failure nothing is stored or repainted,
// and the value from an earlier reply stays in place.
template <class T, class Store>
void HubApi::unchecked(HttpRequest req, Store store) {
  send(std::move(req), [pending = pending_, repaint = repaint_, store = std::move(store)](HttpOutcome outcome) {
    auto value = unchecked_reply<T>(outcome);
    if (!value || pending->broken()) return;
    pending->with([&](PendingValues& v) { store(v, std::move(*value)); });
    if (repaint) repaint();
  });
}

void HubApi::fetch_status() {
  unchecked<records::StatusResponse>(get(api_url("/api/status")),
                                     [](PendingValues& v, records::StatusResponse r) { v.status_reply = std::move(r); });
}

void HubApi::fetch_shots(std::uint64_t generation) {
  unchecked<std::vector<records::ShotData>>(get(api_url("/api/shots?limit=1000")),
                                            [generation](PendingValues& v, std::vector<records::ShotData> r) {
                                              v.shots_reply = std::move(r);
                                              // Set together with the list, so the two always
                                              // describe the same request.
                                              v.shots_generation = generation;
                                            });
}

void HubApi::fetch_groups(std::uint64_t generation) {
  unchecked<records::BlocksResponse>(get(api_url("/api/blocks")),
                                     [generation](PendingValues& v, records::BlocksResponse r) {
                                       v.blocks_reply = std::move(r);
                                       v.blocks_generation = generation;
                                     });
}

void HubApi::fetch_settings(std::uint64_t number) {
  send(get(api_url("/api/settings")), [pending = pending_, repaint = repaint_, number](HttpOutcome outcome) {
    // Starts with neither document nor version. A failed fetch is filed in that form, so the
    // reader still sees that this number was answered.
    SettingsReply reply{number, std::nullopt, std::nullopt};
    if (auto r = json_reply<config::BrivaneConfig>(outcome)) {
      reply.doc = std::move(*r);
      // The outcome is opened only after json_reply() has produced a value from it.
      reply.version = settings_version(*outcome);
    }
    if (pending->broken()) return;
    // Appended and not overwritten, so replies to several numbered requests can wait side by side.
    pending->with([&](PendingValues& v) { v.settings_replies.push_back(std::move(reply)); });
    if (repaint) repaint();
  });
}

void HubApi::post_settings(const config::BrivaneConfig& settings, std::optional<std::string_view> scope,
                           std::optional<std::uint64_t> version) {
  std::string url = api_url("/api/settings");
  if (scope) url += "?scope=" + std::string(*scope);
  auto req = post_json_request(std::move(url), json_or_empty(settings));
  // If-Match makes the save conditional on the version the edit was based on, and the header wants
  // it in quotes: 7 is sent as "7". Without a version the save is unconditional.
  if (version) set_header(req.headers, "If-Match", "\"" + std::to_string(*version) + "\"");
  // Saving gets twice the 30 seconds that post() allows.
  req.timeout = 60s;
  send(std::move(req), [pending = pending_, repaint = repaint_](HttpOutcome outcome) {
    auto result = save_reply(outcome);
    const bool stale = stale_save(outcome);
    // Both values are set in one with() call, so the stale flag belongs to the result next to it.
    pending->with([&](PendingValues& v) {
      v.save_result = std::move(result);
      v.save_stale = stale;
    });
    if (repaint) repaint();
  });
}

// Saves under the body_tracking scope and without a version. Of the reply only success or the
// error is kept, in a field of its own, so it does not overwrite the result of post_settings().
void HubApi::post_tuning(const config::BrivaneConfig& settings) {
  auto req = post_json_request(api_url("/api/settings?scope=body_tracking"), json_or_empty(settings));
  req.timeout = 60s;
  stored(
      std::move(req),
      [](const HttpOutcome& o) -> Done {
        auto r = save_reply(o);
        if (!r) return std::unexpected(r.error());
        return Done{};
      },
      [](PendingValues& v, Done r) { v.tuning_result = std::move(r); });
}

void HubApi::post_auto_chip(std::uint32_t yards) {
  HttpRequest req{"POST",
                  api_url("/api/auto-chip"),
                  {{"Accept", "*/*"}, {"Content-Type", "application/json"}},
                  json_or_empty(records::AutoChipRequest{yards}),
                  30s};
  stored(std::move(req), auto_chip_reply, [](PendingValues& v, Done r) { v.auto_chip_result = std::move(r); });
}

void HubApi::fetch_cameras() {
  stored(get(api_url("/api/cameras")), cameras_reply, [](PendingValues& v, auto r) { v.cameras_reply = std::move(r); });
}

void HubApi::action(std::string path, std::string actor) {
  HttpRequest req{"POST", api_url(path), {{"Accept", "*/*"}}, {}, 60s};
  stored(std::move(req), reconnect_reply, [actor = std::move(actor)](PendingValues& v, OrError<Reconnected> r) {
    // The actor is stored with the reply, as several actions can be under way at once.
    v.action_replies.emplace_back(actor, std::move(r));
  });
}

void HubApi::post_reconnect(std::string actor) {
  // The path has to be built before the next line moves actor away.
  std::string path = "/api/actors/" + actor + "/reconnect";
  action(std::move(path), std::move(actor));
}

void HubApi::post_forget_pairing(std::string actor) {
  std::string path = "/api/actors/" + actor + "/forget-pairing";
  action(std::move(path), std::move(actor));
}

// Starts as a GET that reads the state; the two download calls share one address and differ in
// method. All three answers are decoded as the same type, so the call is stored along with each to
// tell them apart.
void HubApi::body_models(ModelsCall call) {
  HttpRequest req = get(api_url("/api/body_tracking/models"));
  if (call == ModelsCall::StartDownload) {
    req.method = "POST";
    req.url = api_url("/api/body_tracking/models/download");
  } else if (call == ModelsCall::CancelDownload) {
    req.method = "DELETE";
    req.url = api_url("/api/body_tracking/models/download");
  }
  stored(std::move(req), json_reply<records::BodyTrackingModels>,
         [call](PendingValues& v, auto r) { v.model_replies.emplace_back(call, std::move(r)); });
}

void HubApi::fetch_live(std::uint64_t tag, std::string camera, std::uint64_t after) {
  auto req = get(api_url("/api/cameras/" + camera + "/live?after=" + std::to_string(after)));
  send(std::move(req), [pending = pending_, repaint = repaint_, tag](HttpOutcome outcome) {
    auto reply = live_reply(outcome);
    // Read before the reply is moved into the pending values.
    bool frame = std::holds_alternative<LiveFrame>(reply);
    pending->with([&](PendingValues& v) { v.live_replies.emplace_back(tag, std::move(reply)); });
    // Replies that bring no picture are stored as well but do not cause a repaint of their own.
    if (frame && repaint) repaint();
  });
}

void HubApi::fetch_frames(std::uint64_t tag, std::string_view shot, std::string camera, Window chunk,
                          std::uint64_t start, std::uint64_t end) {
  HttpRequest req{"GET", clip_url(shot, camera, "avi"), {{"Accept", "*/*"}}, {}, 30s};
  req.headers.emplace_back("Range",
                           "bytes=" + std::to_string(start) + "-" + std::to_string(end == 0 ? 0 : end - 1));
  stored(
      std::move(req), [start, end](const HttpOutcome& o) { return range_reply(o, start, end); },
      [camera = std::move(camera), tag, chunk](PendingValues& v, OrError<std::string> r) {
        // The window goes back with the bytes, because Clip::take_frames() needs it to find the
        // pending entry and to file the data.
        v.clip_replies.emplace_back(ClipFrames{camera, tag, std::move(r), chunk});
      });
}

void HubApi::fetch_sidecar(std::uint64_t tag, std::string_view shot, std::string camera) {
  // The camera is copied into the callback, since the address built in the same call also reads
  // it.
  stored(get(clip_url(shot, camera, "json")), sidecar_reply, [camera, tag](PendingValues& v, auto r) {
    v.clip_replies.emplace_back(ClipSidecar{camera, tag, std::move(r)});
  });
}

void HubApi::fetch_pose(std::uint64_t tag, std::string_view shot, std::string camera) {
  stored(get(clip_url(shot, camera, "pose.json")), pose_reply, [camera, tag](PendingValues& v, auto r) {
    v.clip_replies.emplace_back(ClipPose{camera, tag, std::move(r)});
  });
}

void HubApi::fetch_swing(std::uint64_t tag, std::string_view shot, std::string camera) {
  stored(get(clip_url(shot, camera, "swing.json")), swing_reply, [camera, tag](PendingValues& v, auto r) {
    v.clip_replies.emplace_back(ClipSwing{camera, tag, std::move(r)});
  });
}

void HubApi::fetch_grades(std::uint64_t tag, std::string_view shot, std::string camera) {
  // Grades are plain JSON under the shot's own path and not a file next to the video.
  stored(get(api_url(shot_path(shot) + "/grades/" + camera)), json_reply<records::BodyGrades>,
         [camera, tag](PendingValues& v, auto r) { v.clip_replies.emplace_back(ClipGrades{camera, tag, std::move(r)}); });
}

void HubApi::post_analyze(std::uint64_t tag, std::string_view shot, std::string camera) {
  // A failed analysis is filed too, with done false, and ReplayView then leaves its flags as they
  // are.
  stored(post(analyze_url(shot, camera)), analyze_done, [camera, tag](PendingValues& v, bool done) {
    v.clip_replies.emplace_back(ClipAnalyzed{camera, tag, done});
  });
}

// For commands whose answer is not kept: the outcome is ignored, and the repaint follows a failure
// just as it does a success.
void HubApi::post_json(std::string_view path, std::string body) {
  send(post_json_request(api_url(path), std::move(body)), [repaint = repaint_](HttpOutcome) {
    if (repaint) repaint();
  });
}

void HubApi::post_find_mat(std::string actor) {
  post_json("/api/find-mat", json_or_empty(records::FindMatRequest{std::move(actor)}));
}

void HubApi::post_grouping(records::ShotGrouping mode) {
  post_json("/api/shots/grouping", json_or_empty(records::GroupingRequest{mode}));
}

// Asks for a new analysis even where one exists. Unlike post_analyze() it files no ClipAnalyzed,
// so this call by itself sets no flag in ReplayView.
void HubApi::post_retrack(std::string_view shot, std::string_view camera) {
  send(post(analyze_url(shot, camera) + "?force=1"), [repaint = repaint_](HttpOutcome) {
    if (repaint) repaint();
  });
}

}  // namespace brivane::ui::net
