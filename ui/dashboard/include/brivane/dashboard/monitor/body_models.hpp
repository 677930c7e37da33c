#pragma once
// The body-tracking model dialog's content: asking to download the missing
// model files, following the download, or offering a retry after it failed.
// Each view draws one frame of itself and returns the button pressed.

#include <cstdint>
#include <optional>
#include <string_view>

#include <imgui.h>

#include "brivane/pose.hpp"
#include "brivane/ui/monitor/body_models.hpp"

namespace brivane::ui {
struct BrivaneApp;
}

namespace brivane::dashboard::body_models {

using ui::body_models::Action;

// The view the prompt's state calls for: none while checking (the dialog
// stands empty), `ask` while asking, `failed` or `progress` while
// downloading.
std::optional<Action> content(const ui::BrivaneApp& app);

std::optional<Action> ask(const records::BodyTrackingModels& models);
std::optional<Action> failed(const records::BodyTrackingModels& models);
// Also asks for a repaint after 0.25 s, so the bars follow the hub.
std::optional<Action> progress(const records::BodyTrackingModels& models);

// The view's title at 17 points, then 10 points of space.
void title(std::string_view text);
// A wrapped label at 14 points.
void text(std::string_view text, ImU32 colour);
// A download row over a progress bar as wide as the content and 8 high,
// then 8 points of space.
void bar(std::string_view label, std::uint64_t done, std::uint64_t total);

}  // namespace brivane::dashboard::body_models
