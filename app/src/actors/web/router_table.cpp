// The web server's route table.
#include "brivane/app/actors/web/web_actor.hpp"

#include "brivane/app/state/state.hpp"
#include "brivane/config/root.hpp"

#include "brivane/app/actors/web/routes/analysis.hpp"
#include "brivane/app/actors/web/routes/blocks.hpp"
#include "brivane/app/actors/web/routes/body_tracking.hpp"
#include "brivane/app/actors/web/routes/cameras.hpp"
#include "brivane/app/actors/web/routes/clips.hpp"
#include "brivane/app/actors/web/routes/commands.hpp"
#include "brivane/app/actors/web/routes/export.hpp"
#include "brivane/app/actors/web/routes/find_mat.hpp"
#include "brivane/app/actors/web/routes/reconnect.hpp"
#include "brivane/app/actors/web/routes/settings.hpp"
#include "brivane/app/actors/web/routes/shots.hpp"
#include "brivane/app/actors/web/routes/status.hpp"
#include "brivane/app/actors/web/routes/ui_assets.hpp"
#include "brivane/app/actors/web/ui_socket.hpp"
#include "brivane/app/actors/web/ws.hpp"

namespace brivane::actors::web {

namespace {

using http::Exchange;
using http::Upgrade;
using http::Verb;

// Registers a route; the table below is fixed, so a refusal is a fault of
// this file.
void add(http::Router& router, Verb method, std::string_view path, http::Handler handler) {
  // A refusal carries its reason as text. Throwing here makes a bad entry stop the building of the
  // router instead of leaving one route missing.
  if (auto added = router.route(method, path, std::move(handler)); !added) {
    throw std::logic_error("route table: " + added.error());
  }
}

// Adapts a handler that also needs the web state to the router's one-argument form. The closure
// owns a copy of the shared_ptr, so the state lives at least as long as the routes made here. A
// handler that takes the pointer by value can carry it into work that outlasts the call, as the
// analysis handlers do.
template <class F>
http::Handler with(const std::shared_ptr<WebState>& state, F f) {
  return [state, f](Exchange ex) { f(state, std::move(ex)); };
}

}  // namespace

// Fills one router and returns it only when the routes and upgrades registered below were
// accepted; the first refusal throws and the partly filled router is dropped.
std::shared_ptr<http::Router> build_router(const std::shared_ptr<WebState>& state) {
  auto router = std::make_shared<http::Router>();
  auto& r = *router;
  routes::ui_assets::add_routes(r);
  add(r, Verb::get, "/api/status", with(state, routes::status::get_status));
  add(r, Verb::get, "/api/shots", with(state, routes::shots::get_shots));
  add(r, Verb::get, "/api/shots/export", with(state, routes::shots::get_shots_export));
  add(r, Verb::post, "/api/shots/convert", with(state, routes::shots::post_convert_shot));
  add(r, Verb::get, "/api/shots/{shot_id}/video", with(state, routes::clips::get_shot_video));
  add(r, Verb::get, "/api/shots/{shot_id}/video/{file}", with(state, routes::clips::get_shot_video_file));
  // The names in braces are a contract with the handler: the analysis handlers look up "shot_id"
  // and "camera" by these texts and read a missing one as an empty string. A placeholder renamed
  // on one side still compiles and registers, and shows only when a request comes.
  add(r, Verb::post, "/api/shots/{shot_id}/video/{camera}/analyze", with(state, routes::analysis::post_analyze_clip));
  add(r, Verb::get, "/api/shots/{shot_id}/grades/{camera}", with(state, routes::analysis::get_shot_grades));
  add(r, Verb::get, "/api/cameras", with(state, routes::cameras::get_cameras));
  add(r, Verb::get, "/api/cameras/{actor}/still", with(state, routes::cameras::get_camera_still));
  add(r, Verb::get, "/api/cameras/{actor}/live", with(state, routes::cameras::get_camera_live));
  add(r, Verb::get, "/api/body_tracking/models", with(state, routes::body_tracking::get_body_tracking_models));
  add(r, Verb::post, "/api/body_tracking/models/download",
      with(state, routes::body_tracking::post_body_tracking_models_download));
  // The same path as the entry above under another method: a route is told apart by method and
  // path together.
  add(r, Verb::delete_, "/api/body_tracking/models/download",
      with(state, routes::body_tracking::delete_body_tracking_models_download));
  add(r, Verb::get, "/api/blocks", with(state, routes::blocks::get_blocks));
  add(r, Verb::post, "/api/blocks", with(state, routes::blocks::post_blocks));
  add(r, Verb::post, "/api/shots/clear", with(state, routes::shots::post_clear_shot_history));
  add(r, Verb::post, "/api/shots/grouping", with(state, routes::shots::post_shot_grouping));
  add(r, Verb::post, "/api/select", with(state, routes::commands::post_select));
  add(r, Verb::post, "/api/auto-chip", with(state, routes::commands::post_auto_chip));
  add(r, Verb::post, "/api/find-mat", with(state, routes::commands::post_find_mat));
  add(r, Verb::post, "/api/actors/{id}/reconnect", with(state, routes::reconnect::post_reconnect));
  add(r, Verb::post, "/api/actors/{id}/forget-pairing", with(state, routes::reconnect::post_forget_pairing));
  add(r, Verb::get, "/api/settings", with(state, routes::settings::get_settings));
  add(r, Verb::post, "/api/settings", with(state, routes::settings::post_settings));
  // Upgrades have a registration call of their own, which `add` does not cover, so a refusal is
  // checked here in the same way.
  if (auto added = router->upgrade("/skp", [state](Upgrade up) { ws::ws_upgrade(state, std::move(up)); }); !added) {
    throw std::logic_error("route table: " + added.error());
  }
  if (auto added = router->upgrade("/api/ws", [state](Upgrade up) { ui_socket::upgrade(state, std::move(up)); });
      !added) {
    throw std::logic_error("route table: " + added.error());
  }
  // Who may use the server, from the settings in force at each request.
  http::AccessRules access = [weak = std::weak_ptr<WebState>(state)] {
    http::Access a;
    // The lock keeps the state alive to the end of the call, which the view into card_key below
    // relies on. With the state gone, the answer is an Access left at its defaults.
    auto st = weak.lock();
    if (!st) return a;
    a.bind_host = st->bind.ip_text();
    // Held in a local so that the entry found in it stays valid while its lists are copied.
    const auto settings = st->system->config().snapshot();
    const std::string_view key = st->card_key;
    // The prefix is ten characters long, so "webserver.2" gives the id "2"; a key without the
    // prefix gives "0".
    const auto id = key.starts_with("webserver.") ? key.substr(10) : std::string_view("0");
    // With no settings entry for the id, only bind_host is filled and both lists keep their
    // defaults.
    if (auto it = settings->webserver.find(std::string(id)); it != settings->webserver.end()) {
      a.hosts = it->second.allowed_hosts;
      a.origins = it->second.allowed_origins;
    }
    return a;
  };
  router->layer(http::count_requests(state->requests));
  router->layer(http::refuse_cross_origin_writes());
  // This layer and the host guard take the same rules, so both go by the same settings entry.
  router->layer(http::cross_origin(access));
  router->layer(http::host_guard(access));
  return router;
}

}  // namespace brivane::actors::web
