/*
 * Turns the receive buffer into parsed simulator responses and a single summary of them.
 * handle_response takes complete responses off the front until none is left, so an unfinished tail
 * stays for the next read. handle_one reports each response and folds it into the summary, where a
 * later one overwrites the code and message of an earlier one, while `accepted` stays set once it
 * is set.
 */
#include "openconnect/client/proto.hpp"

#include <utility>

#include "openconnect/wire.hpp"

namespace brivane::openconnect::client::proto {

using skelder::driver::events::Events;
using skelder::driver::events::Level;
using skelder::types::Severity;

namespace {

void handle_one(const api::GsProResponse& response, ResponseSummary& summary, const Events& events) {
  summary.read_any = true;
  summary.code = response.code;
  summary.message = response.message;
  const std::string code = std::to_string(response.code);
  if (response.code >= 200 && response.code <= 299) {
    if (events.enabled(Level::Info)) {
      std::string line = "<- ";
      line += code;
      line += ": ";
      line += response.message;
      events.log(Level::Info, std::move(line));
    }
  } else {
    std::string text = code;
    text += ": ";
    text += response.message;
    events.log(Level::Warn, "<- GSPro returned " + text);
    events.alert(Severity::Warn, "GSPro returned " + text);
  }
  // Any other code, even one from 200 to 299 that was logged as a success, leaves the flag as it
  // was.
  if (response.code == api::kCodeOk) summary.accepted = true;
  if (!response.player_info) return;
  const api::PlayerInfo& player = *response.player_info;
  summary.has_player = true;
  // Both player fields are replaced together: if a second response in the same read has player
  // info without a club, the club from the first is cleared.
  summary.handedness = player.handed ? api::hand_from_code(*player.handed) : std::nullopt;
  summary.club = std::nullopt;
  if (player.club) {
    summary.club = api::club_from_code(*player.club);
    if (!summary.club) {
      events.log(Level::Warn, "unknown club code '" + *player.club + "', ignoring");
      events.alert(Severity::Warn, "GSPro: unknown club code '" + *player.club + "'");
    }
  }
}

}  // namespace

ResponseSummary handle_response(std::string& buffer, const Events& events) {
  ResponseSummary summary;
  bool reported = false;
  for (;;) {
    std::optional<skelder::json::ReadError> dropped;
    auto next = wire::skip_bad<api::GsProResponse>(buffer, dropped);
    if (dropped && !reported) {  // once a read: a run of garbage is one fault
      reported = true;
      const std::string text = dropped->to_string();
      events.log(Level::Warn, "<- parse error: " + text);
      events.alert(Severity::Warn, "Could not parse GSPro response: " + text);
    }
    auto* taken = std::get_if<wire::Taken<api::GsProResponse>>(&next);
    if (!taken) break;
    // Removing the taken length moves the loop on; without it the same response would be read
    // again.
    buffer.erase(0, taken->length);
    handle_one(taken->value, summary, events);
  }
  // Only white space left: nothing is waiting.
  if (buffer.find_first_not_of(" \t\r\n") == std::string::npos) buffer.clear();
  return summary;
}

}  // namespace brivane::openconnect::client::proto
