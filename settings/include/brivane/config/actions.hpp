#pragma once
// The hub's internal settings command: made by the web server for a settings
// save, a change of the shot grouping or a reconnect, applied by the system
// actor, which then announces the outcome. It never travels as JSON.

#include <string>
#include <variant>
#include <vector>

#include "brivane/api.hpp"
#include "brivane/config/root.hpp"

namespace brivane::config {

namespace action {

// The whole settings document.
struct ReplaceAll {
  BrivaneConfig config;
};
// The global settings only, taken from the document.
struct ReplaceGlobal {
  BrivaneConfig config;
};

// Adds or replaces the section `id` of one kind; its card key is the kind's
// settings key, a dot and the id.
template <class Section>
struct Upsert {
  std::string id;
  Section section;
};

using UpsertMevo = Upsert<devices::MevoSection>;
using UpsertR10 = Upsert<devices::R10Section>;
using UpsertSquare = Upsert<devices::SquareSection>;
using UpsertExPutt = Upsert<devices::ExPuttSection>;
using UpsertTrackball = Upsert<devices::TrackballSection>;
using UpsertMockMonitor = Upsert<devices::MockMonitorSection>;
using UpsertWebserver = Upsert<WebserverSection>;
using UpsertOpenConnectServer = Upsert<outputs::OpenConnectServerSection>;
using UpsertOpenConnectClient = Upsert<outputs::OpenConnectClientSection>;
using UpsertPureplay = Upsert<outputs::PureplaySection>;
using UpsertPureplayAccessory = Upsert<outputs::PureplayAccessorySection>;
using UpsertRandomClub = Upsert<outputs::RandomClubSection>;
using UpsertCamera = Upsert<CameraSection>;

// Removes the section of a card key.
struct Remove {
  std::string card_key;
};
// Restarts one actor from its saved settings.
struct Reconnect {
  std::string card_key;
};
struct SetGolfers {
  std::vector<GolferRecord> golfers;
};
struct SetBodyTracking {
  BodyTrackingSection body_tracking;
};
struct SetShotGrouping {
  records::ShotGrouping grouping;
};

}  // namespace action

using ConfigActionVariant =
    std::variant<action::ReplaceAll, action::ReplaceGlobal, action::UpsertMevo, action::UpsertR10, action::UpsertSquare,
                 action::UpsertExPutt, action::UpsertTrackball, action::UpsertMockMonitor, action::UpsertWebserver,
                 action::UpsertOpenConnectServer, action::UpsertOpenConnectClient, action::UpsertPureplay,
                 action::UpsertPureplayAccessory, action::UpsertRandomClub, action::UpsertCamera, action::Remove,
                 action::Reconnect, action::SetGolfers, action::SetBodyTracking, action::SetShotGrouping>;

// A class of its own rather than an alias, so that the bus's events can
// name it without including every card's settings.
class ConfigAction : public ConfigActionVariant {
 public:
  using ConfigActionVariant::ConfigActionVariant;

  const ConfigActionVariant& variant() const { return *this; }
  ConfigActionVariant& variant() { return *this; }
};

static_assert(std::variant_size_v<ConfigActionVariant> == 20);

}  // namespace brivane::config
