#pragma once
// Every request the dashboard makes of the hub's REST API. Each builds its
// request from the base URL, hands it to the HTTP client and returns at
// once; its completion handler decodes the outcome on the client's thread,
// parks the result in `Pending` and asks for a repaint.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "brivane/ui/http.hpp"
#include "brivane/ui/net.hpp"

namespace brivane::ui::net {

std::string clip_url(std::string_view shot, std::string_view camera, std::string_view extension);
std::string analyze_url(std::string_view shot, std::string_view camera);
std::string export_url(std::string_view format, bool metric);
// Whether a link is one of the hub's downloads on its base URL: the shots
// export or a clip's video. The hub answers them as file downloads.
bool download_url(std::string_view url);

class HubApi {
 public:
  // `repaint` asks the GUI for a new frame; it is called from the client's threads.
  HubApi(std::shared_ptr<HttpClient> http, std::shared_ptr<Pending> pending, std::function<void()> repaint)
      : http_(std::move(http)), pending_(std::move(pending)), repaint_(std::move(repaint)) {}

  void fetch_status();
  void fetch_shots(std::uint64_t generation);
  void fetch_groups(std::uint64_t generation);
  // The fetch numbered `number`; its reply comes, failed or not, under that number.
  void fetch_settings(std::uint64_t number);
  // With a version, the save is applied only while the hub's settings are
  // at it (If-Match); its answer then may be a stale_save refusal.
  void post_settings(const config::BrivaneConfig& settings, std::optional<std::string_view> scope,
                     std::optional<std::uint64_t> version = std::nullopt);
  void post_tuning(const config::BrivaneConfig& settings);
  void post_auto_chip(std::uint32_t yards);
  void fetch_cameras();
  void post_reconnect(std::string actor);
  void post_forget_pairing(std::string actor);
  void body_models(ModelsCall call);
  void fetch_live(std::uint64_t tag, std::string camera, std::uint64_t after);
  void fetch_frames(std::uint64_t tag, std::string_view shot, std::string camera, Window chunk, std::uint64_t start,
                    std::uint64_t end);
  void fetch_sidecar(std::uint64_t tag, std::string_view shot, std::string camera);
  void fetch_pose(std::uint64_t tag, std::string_view shot, std::string camera);
  void fetch_swing(std::uint64_t tag, std::string_view shot, std::string camera);
  void fetch_grades(std::uint64_t tag, std::string_view shot, std::string camera);
  void post_analyze(std::uint64_t tag, std::string_view shot, std::string camera);

  // Fire and forget: only a repaint follows.
  void post_json(std::string_view path, std::string body);
  void post_find_mat(std::string actor);
  void post_grouping(records::ShotGrouping mode);
  void post_retrack(std::string_view shot, std::string_view camera);

  const std::shared_ptr<Pending>& pending() const { return pending_; }

 private:
  void send(HttpRequest req, HttpCallback done) { http_->fetch(std::move(req), std::move(done)); }
  // Decodes with `decode`, stores with `store` under the lock, repaints.
  template <class Decode, class Store>
  void stored(HttpRequest req, Decode decode, Store store);
  template <class T, class Store>
  void unchecked(HttpRequest req, Store store);
  void action(std::string path, std::string actor);

  std::shared_ptr<HttpClient> http_;
  std::shared_ptr<Pending> pending_;
  std::function<void()> repaint_;
};

}  // namespace brivane::ui::net
