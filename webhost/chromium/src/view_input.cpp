/*
 * Turns mouse, wheel, key and edit events into DevTools input commands and keeps them from
 * overlapping with stills of the page. The senders go through SendInput, which queues while a
 * still is out or the page settles after one; otherwise DispatchInput sends the command and counts
 * it until InputAnswered. The waiting goes both ways: TakeStill puts a still off into still_next_
 * while input is unanswered, and ReleaseHeldInput sends the queue in order once Settle is done.
 */
#include "chromium_engine.hpp"
#include "protocol_values.hpp"

#include <nlohmann/json.hpp>

namespace qrl::cdp {

void ChromiumView::SendInput(std::string_view method, json params) {
  if (!alive()) return;
  // A queue that is not empty holds later events back too, so a button's release cannot overtake
  // its press.
  if (still_out_ || settling_ || !held_input_.empty()) {
    held_input_.emplace_back(std::string(method), std::move(params));
    return;
  }
  DispatchInput(std::string(method), params);
}

void ChromiumView::DispatchInput(const std::string& method, const json& params) {
  // A period starts with the first event sent while none is unanswered; its number tells later
  // answers which count they belong to.
  if (input_out_ == 0) ++input_period_;
  const auto period = input_period_;
  auto self = shared_from_this();
  // A click or key of the game's may have Chromium open a tab by itself
  // (a modifier or the middle button on a link): the engine tells it here.
  const bool opens = method == "Input.dispatchKeyEvent" ||
                     (method == "Input.dispatchMouseEvent" && params.value("type", std::string()) != "mouseMoved" &&
                      params.value("type", std::string()) != "mouseWheel");
  if (opens) engine_->InputTo(self);
  // Only a command that Send accepted is counted; the captured view lives until the answer.
  if (Send(method, params, [self, period, method, opens](const Reply& r) {
        if (opens && self->engine_) self->engine_->InputTo(self);
        self->InputAnswered(period, method, r);
      }))
    ++input_out_;
}

void ChromiumView::InputAnswered(std::uint64_t period, const std::string& method, const Reply& reply) {
  // What Chromium refuses is told, once per reason while it goes on refusing.
  if (reply.ok) {
    // Any accepted event clears the reason, so the same refusal is told again if it returns later.
    input_refused_.clear();
  } else if (!reply.link_ended && alive() && events_ && reply.error != input_refused_) {
    input_refused_ = reply.error;
    events_->OnEngineNotice("warning", "Chromium refused an input event (" + method + "): " + reply.error);
  }
  // An answer from a period given up by ForgetInputOut must not lower the count of newer input.
  if (period != input_period_ || input_out_ == 0) return;
  if (--input_out_ == 0 && !still_out_ && still_next_) TakeStill(*std::exchange(still_next_, std::nullopt));
}

void ChromiumView::ReleaseHeldInput() {
  if (still_out_ || settling_) return;
  // The queue is emptied first and sent past SendInput, which would otherwise see held events and
  // queue them again. Events left when the view closes midway are dropped.
  auto held = std::exchange(held_input_, {});
  for (auto& [method, params] : held) {
    if (!alive()) return;
    DispatchInput(method, params);
  }
  // A still asked for meanwhile follows the input's answers.
  if (!still_out_ && still_next_) TakeStill(*std::exchange(still_next_, std::nullopt));
}

// Run by TakeStill's timer when input stays unanswered: the new period makes late answers count
// for nothing, and the waiting still goes out.
void ChromiumView::ForgetInputOut() {
  input_out_ = 0;
  ++input_period_;
  if (!still_out_ && still_next_) TakeStill(*std::exchange(still_next_, std::nullopt));
}

void ChromiumView::SendMouseMoveEvent(const MouseEvent& event, bool mouseLeave) {
  const int buttons = CdpButtons(event.modifiers);
  // One name is sent even with several buttons down, left before right before middle: a mask of 6
  // gives "right".
  const char* button = (buttons & 1) ? "left" : (buttons & 2) ? "right" : (buttons & 4) ? "middle" : "none";
  // The protocol has no leave event: the pointer moves off the page instead.
  SendInput("Input.dispatchMouseEvent", {{"type", "mouseMoved"},
                                    {"x", mouseLeave ? -1.0 : event.x / Zoom()},
                                    {"y", mouseLeave ? -1.0 : event.y / Zoom()},
                                    {"modifiers", CdpModifiers(event.modifiers)},
                                    {"buttons", buttons},
                                    {"button", button}});
}

void ChromiumView::SendMouseClickEvent(const MouseEvent& event, MouseButton button, bool mouseUp,
                                       std::int32_t clickCount) {
  const char* name = button == MouseButton::kMiddle ? "middle" : button == MouseButton::kRight ? "right" : "left";
  int buttons = CdpButtons(event.modifiers);
  // The modifiers may still hold the button being released: with left and right down, 3 becomes 2
  // on left's release.
  if (mouseUp) buttons &= ~(button == MouseButton::kMiddle ? 4 : button == MouseButton::kRight ? 2 : 1);
  SendInput("Input.dispatchMouseEvent", {{"type", mouseUp ? "mouseReleased" : "mousePressed"},
                                    {"x", event.x / Zoom()},
                                    {"y", event.y / Zoom()},
                                    {"modifiers", CdpModifiers(event.modifiers)},
                                    {"button", name},
                                    {"buttons", buttons},
                                    {"clickCount", clickCount}});
}

void ChromiumView::SendMouseWheelEvent(const MouseEvent& event, std::int32_t deltaX, std::int32_t deltaY) {
  // 120 units a notch, a notch being three steps of 100/3 pixels; the
  // protocol's deltas are pixels, positive towards the page's end.
  SendInput("Input.dispatchMouseEvent", {{"type", "mouseWheel"},
                                    {"x", event.x / Zoom()},
                                    {"y", event.y / Zoom()},
                                    {"modifiers", CdpModifiers(event.modifiers)},
                                    {"deltaX", -deltaX * 100.0 / 120.0},
                                    {"deltaY", -deltaY * 100.0 / 120.0}});
}

void ChromiumView::SendKeyEvent(const KeyEvent& event) {
  json key = {{"modifiers", CdpModifiers(event.modifiers)}, {"windowsVirtualKeyCode", event.windowsKeyCode},
              {"nativeVirtualKeyCode", event.windowsKeyCode}, {"isSystemKey", event.isSystemKey}};
  if (!event.domCode.empty()) key["code"] = event.domCode;
  if (event.modifiers & event_flags::kIsRepeat) key["autoRepeat"] = true;
  // There is one location per key, so the keypad flag wins over left and right.
  if (event.modifiers & event_flags::kIsKeyPad) key["isKeypad"] = true, key["location"] = 3;
  else if (event.modifiers & event_flags::kIsLeft) key["location"] = 1;
  else if (event.modifiers & event_flags::kIsRight) key["location"] = 2;
  switch (event.type) {
    case KeyEventType::kChar: {
      const auto text = event.character == 13 ? std::string("\r") : Utf8(event.character);
      key["type"] = "char";
      key["text"] = text;
      // Without an unmodified character (0), the typed text stands in for it.
      key["unmodifiedText"] = event.unmodifiedCharacter ? Utf8(event.unmodifiedCharacter) : text;
      key["key"] = event.character == 13 ? "Enter" : text;
      break;
    }
    case KeyEventType::kKeyUp:
      key["type"] = "keyUp";
      key["key"] = KeyName(event.domCode, event.modifiers & event_flags::kShiftDown);
      break;
    // Every other type goes as a raw key down, which carries no text; text comes with kChar.
    default:
      key["type"] = "rawKeyDown";
      key["key"] = KeyName(event.domCode, event.modifiers & event_flags::kShiftDown);
      break;
  }
  SendInput("Input.dispatchKeyEvent", std::move(key));
}

void ChromiumView::ExecuteEditCommand(EditCommand command) {
  // Indexed by the enumerator's value, so the order here must match EditCommand's.
  static const char* names[] = {"undo", "redo", "cut", "copy", "paste", "delete", "selectAll"};
  const auto* name = names[static_cast<int>(command)];
  SendInput("Input.dispatchKeyEvent", {{"type", "rawKeyDown"}, {"commands", json::array({name})}});
  SendInput("Input.dispatchKeyEvent", {{"type", "keyUp"}});
}

}  // namespace qrl::cdp
