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
  if (response.code == api::kCodeOk) summary.accepted = true;
  if (!response.player_info) return;
  const api::PlayerInfo& player = *response.player_info;
  summary.has_player = true;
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
  std::size_t used = 0;
  for (;;) {
    const std::string_view rest = std::string_view(buffer).substr(used);
    auto next = wire::next_record<api::GsProResponse>(rest);
    if (std::holds_alternative<wire::Incomplete>(next)) break;
    if (auto* bad = std::get_if<wire::Invalid>(&next)) {
      const std::string text = bad->error.to_string();
      events.log(Level::Warn, "<- parse error: " + text);
      events.alert(Severity::Warn, "Could not parse GSPro response: " + text);
      buffer.clear();
      return summary;
    }
    auto& taken = std::get<wire::Taken<api::GsProResponse>>(next);
    used += taken.length;
    handle_one(taken.value, summary, events);
  }
  buffer.erase(0, used);
  // Only white space left: nothing is waiting.
  if (buffer.find_first_not_of(" \t\r\n") == std::string::npos) buffer.clear();
  return summary;
}

}  // namespace brivane::openconnect::client::proto
