/*
 * Turns a UI message into the two texts a log entry needs: message_type gives the kind the filter
 * works on, event_debug a short readable line. Both visit the outer variant, and event_debug
 * passes bus messages and local events on to a second visit over their own bodies. An alert can
 * arrive by either route, and both routes share alert_kind and alert_text so that it reads the
 * same in the log. Nothing here keeps state between calls.
 */
#include "brivane/ui/log_text.hpp"

#include <cmath>

#include "brivane/ui/replay/bar.hpp"
#include "brivane/ui/shots/values.hpp"
#include "skelder/textfmt.hpp"

namespace brivane::ui {
namespace {

namespace kinds = skelder::kinds;
using skelder::textfmt::join;
using records::Severity;

// The severity is part of the kind, so the log filter can switch alerts on and off by severity.
std::string alert_kind(Severity s) { return "alert_" + std::string(skelder::json::to_text(s)); }

std::string alert_text(Severity s, std::string_view message) {
  return skelder::textfmt::concat({"[", skelder::json::to_text(s), "] ", message});
}

// Merges several lambdas into one visitor by inheriting their call operators. Overload resolution
// then picks the handler, and a lambda that names the type exactly wins over a generic `const
// auto&` one.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// Prefix "trigger" with shot number 12 gives "trigger #12".
std::string number(std::string_view prefix, const skelder::types::ShotKey& key) {
  return std::string(prefix) + " #" + std::to_string(key.shot_number);
}


// The switch has no default; a value outside the enumerators falls through to the empty text after
// it. reason_word and mode_word work the same way.
std::string_view status_word(records::ActorStatus s) {
  switch (s) {
    case records::ActorStatus::Starting: return "Starting";
    case records::ActorStatus::Disconnected: return "Disconnected";
    case records::ActorStatus::Connected: return "Connected";
    case records::ActorStatus::Reconnecting: return "Reconnecting";
  }
  return "";
}

std::string_view reason_word(kinds::ReplyError e) {
  switch (e) {
    case kinds::ReplyError::BadRequest: return "BadRequest";
    case kinds::ReplyError::NotAllowed: return "NotAllowed";
    case kinds::ReplyError::NotReady: return "NotReady";
    case kinds::ReplyError::Unsupported: return "Unsupported";
  }
  return "";
}

std::string_view mode_word(skelder::types::Mode m) {
  switch (m) {
    case skelder::types::Mode::Full: return "Full";
    case skelder::types::Mode::Chipping: return "Chipping";
    case skelder::types::Mode::Putting: return "Putting";
  }
  return "";
}

// The last two handlers capture the message because the kind's name comes from the message and not
// from the body they receive. The generic one also takes in body types with no handler of their
// own, which then show just their kind.
std::string bus_debug(const records::SkpMessage& m) {
  return std::visit(
      Overload{
          [](const kinds::BusActor& a) {
            // An actor with no blockers reads "name: ready", otherwise the blockers follow, as in
            // "name: a, b".
            return a.name + ": " + (a.blockers.empty() ? std::string("ready") : join(a.blockers, ", "));
          },
          [](const kinds::BusReply& r) {
            // Gives "ref ok", "ref refused" or, when the reply carries an error, "ref refused:
            // NotReady". The error is optional, so it is tested before it is read.
            if (r.ok) return r.ref + " ok";
            if (!r.error) return r.ref + " refused";
            return r.ref + " refused: " + std::string(reason_word(*r.error));
          },
          [](const kinds::BusAlert& a) { return alert_text(a.severity, a.message); },
          [](const kinds::ShotTrigger& s) { return number("trigger", s.key); },
          [](const kinds::ShotLaunch& s) { return number("launch", s.key); },
          [](const kinds::ShotClub& s) { return number("club", s.key); },
          [](const kinds::ShotImpact& s) { return number("impact", s.key); },
          [](const kinds::ShotFinished& s) { return number("finished", s.key); },
          [](const kinds::ShotFlight& s) {
            return number("flight", s.key) + " (" + std::string(skelder::json::to_text(s.flight.basis)) + ")";
          },
          [](const kinds::GolferTurn& t) {
            // Only the fields the turn carries become parts, so an absent one leaves no double
            // space: mode Putting with a right-handed golfer and no club gives "Putting hand=RH".
            std::vector<std::string> parts;
            if (t.mode) parts.emplace_back(mode_word(*t.mode));
            if (t.handedness) parts.push_back(t.handedness == skelder::types::Handedness::Left ? "hand=LH" : "hand=RH");
            if (t.club) parts.push_back("club=" + skelder::types::to_string(*t.club));
            return join(parts, " ");
          },
          [](const kinds::PracticeBlock& b) {
            // Block 3 of session 2 without a club reads "set 3 no club (session 2)".
            return "set " + std::to_string(b.number) + " " +
                   (b.club ? skelder::types::to_string(*b.club) : std::string("no club")) + " (session " +
                   std::to_string(b.session) + ")";
          },
          [](const kinds::PracticeNewBlock& b) { return std::string(b.new_session ? "new session" : "new set"); },
          [&](const skelder::message::StateRemoval&) { return std::string(m.kind()) + " removed"; },
          [&](const auto&) { return std::string(m.kind()); },
      },
      m.body.variant());
}

// Unlike bus_debug this visitor has no generic handler, so an event type added to the variant does
// not compile until it gets a text here.
std::string local_debug(const records::UiLocalEvent& event) {
  return std::visit(
      Overload{
          [](const records::CardStatusEvent& e) { return std::string(status_word(e.status)); },
          [](const records::AlertEvent& e) { return alert_text(e.severity, e.message); },
          [](const records::ConfigOutcomeEvent& e) {
            return e.request_id ? "outcome(" + *e.request_id + ")" : std::string("outcome");
          },
          [](const records::CardKeysEvent& e) { return std::to_string(e.card_keys.size()) + " cards"; },
          [](const records::ClearShotHistoryEvent&) { return std::string("clear history"); },
          [](const records::ShotVideoEvent& e) {
            // Duration is stored in milliseconds and shown in seconds with one decimal: 2400
            // becomes "2.4 s". The frame rate is shown without decimals.
            return "clip " + shot_numbers(e.keys) + ": " + std::string(replay::position_label(e.position)) + ", " +
                   fixed(static_cast<double>(e.duration_ms) / 1000.0, 1) + " s at " + fixed(e.fps, 0) + " fps, " +
                   (e.complete ? "complete" : "incomplete") + ", " + std::to_string(e.dropped) + " dropped";
          },
          [](const records::ShotVideoRemovedEvent& e) {
            // The plural branch also serves an empty key list, giving "clips of 0 shots removed".
            if (e.keys.size() == 1) return std::string("clip of 1 shot removed");
            return "clips of " + std::to_string(e.keys.size()) + " shots removed";
          },
          [](const records::ShotPoseEvent& e) { return "body tracking of clip " + shot_numbers(e.keys) + " done"; },
          [](const records::ShotSwingEvent& e) { return "swing analysis of clip " + shot_numbers(e.keys) + " done"; },
      },
      event);
}

}  // namespace

// Alerts are picked out before the general case, since their kind depends on the severity inside
// the body. Other bus messages and local events use the name of their own kind.
std::string message_type(const records::UiMessage& message) {
  return std::visit(
      Overload{
          [](const records::UiSnapshot&) { return std::string("snapshot"); },
          [](const records::ShotData&) { return std::string("shot"); },
          [](const records::SkpMessage& m) {
            if (const auto* alert = m.body.get_if<kinds::BusAlert>()) return alert_kind(alert->severity);
            return std::string(m.kind());
          },
          [](const records::UiLocal& l) {
            if (const auto* alert = std::get_if<records::AlertEvent>(&l.event)) return alert_kind(alert->severity);
            return std::string(records::kind_of(l.event));
          },
      },
      message);
}

std::string event_debug(const records::UiMessage& message) {
  return std::visit(
      Overload{
          [](const records::UiSnapshot&) { return std::string("snapshot"); },
          [](const records::ShotData& s) { return "shot #" + std::to_string(s.shot_number) + " stored"; },
          [](const records::SkpMessage& m) { return bus_debug(m); },
          [](const records::UiLocal& l) { return local_debug(l.event); },
      },
      message);
}

// Numbers 12 and 13 give "#12 #13". The space is added only once something has been written, so
// there is none at either end, and an empty list gives an empty text.
std::string shot_numbers(std::span<const records::ShotKey> keys) {
  std::string out;
  for (const auto& k : keys) {
    if (!out.empty()) out += ' ';
    out += '#' + std::to_string(k.shot_number);
  }
  return out;
}

}  // namespace brivane::ui
