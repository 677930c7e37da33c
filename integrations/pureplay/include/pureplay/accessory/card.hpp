#pragma once
// The Accessory card: the state of one Pureplay Accessory link that outlives
// a connection (the game model, what is published of it, the club output,
// the pairing and its token, the dashboard rows and the last status, and
// the memories that link the game's shots to hub shots), and its bus
// traffic. The driver and each of its sessions share it behind one mutex;
// every operation here runs with that mutex held.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pureplay/accessory/club_out.hpp"
#include "pureplay/accessory/error.hpp"
#include "pureplay/accessory/game.hpp"
#include "pureplay/accessory/link.hpp"
#include "pureplay/accessory/model.hpp"
#include "pureplay/accessory/shots.hpp"
#include "pureplay/accessory/token.hpp"
#include "pureplay/accessory_config.hpp"
#include "skelder/driver/status.hpp"
#include "skelder/driver/util.hpp"
#include "skelder/message.hpp"

namespace brivane::pureplay::accessory::card {

using skelder::driver::Instant;
using skelder::driver::events::DeviceStatus;
using skelder::driver::events::Events;

// Row texts.
inline constexpr std::string_view kRemovedRow = "Removed in Pureplay. Press Reconnect to pair again.";
inline constexpr std::string_view kPressReconnect = "Press Reconnect to pair again.";
inline constexpr std::string_view kTooManyApps = "Pureplay has too many apps connected";

class Card {
 public:
  Card(const Config& config, const skelder::net::SocketAddr& address);

  model::Model model;
  game::Published published;
  std::string token_key;
  std::vector<std::string> known_tokens;
  club_out::ClubOut club_out{"pureplay_accessory"};
  std::vector<std::string> commands;
  std::vector<std::string> scopes;
  shots::ShotMap shots;
  shots::Flown flown;
  shots::Discarded discarded;
  std::string hub_id;
  DeviceStatus shown = DeviceStatus::not_armed();
  std::optional<std::string> current_token;
  std::optional<std::string> save_error;
  std::optional<std::string> server_id;
  std::optional<std::string> pureplay_version;
  std::shared_ptr<token::TokenStore> store;
  skelder::driver::util::ShotIds shot_ids = skelder::driver::util::ShotIds::make();
  std::uint64_t select_seq = 0;
  std::map<std::string, std::string> rows;
  std::uint32_t busy_refusals = 0;
  std::uint32_t missed_events = 0;
  bool auto_repair = true;
  bool wait_once = true;
  bool linked = false;
  std::optional<skelder::types::Club> pending_club;

  // --- Pairing ----------------------------------------------------------------
  // The token to offer: the saved one, else the own copy while saving failed.
  std::optional<std::string> token();
  void learn(std::string_view token);
  std::string redact(std::string_view text) const;
  // Reports the text (masked) as an outgoing frame and sends it; true when
  // the send failed.
  bool send(link::AnyLink& link, std::string_view text, const Events& events);
  void keep_pairing(const protocol::Paired& answer, const std::optional<std::string>& offered, const Events& events);
  Error refused(std::optional<std::uint16_t> code, const std::optional<protocol::ResponseError>& error,
                bool token_offered, const Events& events);
  Error dead_token(bool fresh_allowed, const Events& events);
  void forget_token(const Events& events);
  Error removed(const Events& events);
  Error lost(std::optional<std::uint16_t> code, bool unprompted, const Events& events);
  Error stop(std::string_view text);

  // --- Rows and status ----------------------------------------------------------
  // A non-empty value sets the row; an empty one removes it.
  void set(std::string_view key, std::string value);
  void link_rows();
  void show(const Events& events);
  void restore(const Events& events);
  void end_link(const Events& events);

  // --- Bus traffic ----------------------------------------------------------------
  void bus(const skelder::message::SkpMessage& message, Instant now, const Events& events);
  void game_changes(const Events& events);
  void snapshot(const protocol::Event& event, const Events& events);
  void sync(Instant now, const Events& events);
  void club_actions(club_out::Actions actions, link::AnyLink& link, const std::optional<std::string>& text, Instant now,
                    const Events& events);
  void shot_event(const protocol::Event& event, std::string_view text, const Events& events);

 private:
  Error wait(const std::optional<protocol::ResponseError>& error);
};

// The card with its mutex, shared by the driver and its sessions.
struct Shared {
  Shared(const Config& config, const skelder::net::SocketAddr& address) : card(config, address) {}
  std::mutex mutex;
  Card card;
};

}  // namespace brivane::pureplay::accessory::card
