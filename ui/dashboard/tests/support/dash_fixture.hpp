#pragma once
// A dashboard state over a hub client that only records its requests, and
// an item driver that draws the top bar (or any page) every frame.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brivane/config/root.hpp"
#include "brivane/gui/item_driver.hpp"
#include "brivane/gui/touch.hpp"
#include "brivane/ui/app.hpp"
#include "brivane/ui/http.hpp"
#include "brivane/ui/net.hpp"
#include "brivane/ui/prefs.hpp"
#include "brivane/ui/requests.hpp"

namespace brivane::dashboard::testing {

class RecordingHttp : public ui::net::HttpClient {
 public:
  std::vector<ui::net::HttpRequest> requests;
  void fetch(ui::net::HttpRequest request, ui::net::HttpCallback) override { requests.push_back(std::move(request)); }
  std::size_t count(std::string_view method, std::string_view path_end) const;
};

// The last frame's item of that label; a test failure (and an empty item)
// when there is none.
const gui::RecordedItem& item_of(const gui::ItemDriver& d, std::string_view label);

// A card row as the hub serves it, with optional telemetry.
ui::CardEntry card(records::ActorStatus status, std::string name = "", records::StatusRows rows = {});

// One open practice set "s1" of `shots` shots in session 1, as the app's only set.
void open_set(ui::BrivaneApp& app, std::uint32_t shots);
// Appends a shot of set "s1" from "mevo.0" with a traced flight of `carry_m`
// landing `lateral_m` off the line and rolling 8 m on; gives the new row.
ui::ShotRow& add_traced_shot(ui::BrivaneApp& app, double carry_m, double lateral_m);

struct DashFixture : ::testing::Test {
  DashFixture();
  ~DashFixture() override;

  // Loads `doc` as the saved settings.
  void load(const config::BrivaneConfig& doc);
  // Draws `ui` in every frame (after the touch tips' bookkeeping), with
  // fresh picks; the last frame's picks stay in `picks`.
  void draw(std::function<void()> ui);
  // Draws the top panels.
  void draw_bar();

  const gui::RecordedItem& item(std::string_view label) const;
  // Replaces the text of the box of that label by `text`: clicks it,
  // selects all, deletes and types, then lets two frames take it.
  void type(std::string_view box, std::string_view text);
  // Opens the menu (or drop-down list) of that label and clicks its item.
  void choose(std::string_view menu, std::string_view item);
  bool has(std::string_view label) const { return d.find(label) != nullptr; }
  // A tooltip (hover or touch) shows this text.
  bool tooltip_shows(std::string_view text) const;

  std::filesystem::path dir;
  std::shared_ptr<RecordingHttp> http = std::make_shared<RecordingHttp>();
  std::unique_ptr<ui::BrivaneApp> app;
  ui::Picks picks;
  gui::ItemDriver d{{1280, 800}};
};

}  // namespace brivane::dashboard::testing
