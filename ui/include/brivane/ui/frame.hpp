#pragma once
// The frame loop's model steps, called by the window side once per frame in
// this order: `begin` (the socket, the requests, the replies, the socket's
// messages and the views), then, while the top bar is drawn, `apply_picks`;
// `toast_state` and `page_kind` tell the drawing what to show. The answers
// of the modal dialogs come back through their handlers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brivane/ui/app.hpp"
#include "brivane/ui/monitor/body_models.hpp"

namespace brivane::ui::frame {

struct FrameInput {
  double now_s = 0;  // the toolkit's input time
  bool minimised = false;
  float screen_w = 0;  // the window's width in points
};

// The repaints this frame asks for, each after a delay in seconds: always
// one after 0.1 s at the latest, and 0.25 s while a model download runs.
struct FrameOutput {
  std::vector<double> repaint_after_s{0.1};
};

FrameOutput begin(BrivaneApp& app, const FrameInput& input);

// Applies the top bar's choices of this frame.
void apply_picks(BrivaneApp& app, const Picks& picks);

struct ToastShown {
  std::string text;
  float opacity = 1;
  // A repaint is wanted after this many seconds (0: every frame).
  double repaint_after_s = 0;
};
// The notice at this time; removes it when its time is over.
std::optional<ToastShown> toast_state(BrivaneApp& app, double now_s);

enum class PageKind : std::uint8_t { Wizard, Empty, Main, Disconnected };
PageKind page_kind(const BrivaneApp& app);

// The removal dialog's answer: confirmed, or cancelled or dismissed.
void answer_removal(BrivaneApp& app, bool confirmed);

// Whether the model dialog shows now, and which view: while checking it
// stands open and empty until the hub's model list arrives.
enum class ModelPage : std::uint8_t { Hidden, Checking, Asking, Progress, Failed };
ModelPage model_page(const BrivaneApp& app);
// The dialog's button of this frame, if any; `dismissed`: the dialog asks
// to close (a click outside it or escape), which only the asking view obeys.
void answer_models(BrivaneApp& app, std::optional<body_models::Action> action, bool dismissed = false);

// The body-tracking values in effect, for every page and view: those being
// tuned from the Cameras tab when there are any, else the saved ones with
// each value out of range at its default (the defaults, tracking off,
// before the first load).
config::BodyTrackingSection tracking_in_effect(const BrivaneApp& app);
// The body-tracking model prompt's steps inside `begin`, exposed for the
// pages that ask for a mode: starts a check with the mode the user asked for.
void check_models(BrivaneApp& app, std::optional<config::BodyTrackingMode> asked);

// One entry the first-run wizard adds: a settings kind with the preset's
// name and address (either may be empty).
struct WizardEntry {
  std::string kind;
  std::string name;
  std::string address;
};
// The first-run wizard's save: the selected presets' entries, in order.
void apply_wizard(BrivaneApp& app, const std::vector<WizardEntry>& entries);

}  // namespace brivane::ui::frame
