#pragma once
// One entry of the web server's shot history and the context that the
// export needs of it. Plain records: the state updater fills them, the
// export and the shot list routes read copies of them.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brivane/config/simulation.hpp"
#include "brivane/export.hpp"
#include "brivane/shot.hpp"
#include "skelder/accumulator.hpp"
#include "skelder/json.hpp"
#include "skelder/types.hpp"

namespace brivane::actors::web::store {

// What the export needs of a shot besides its data, fixed when the shot's
// trigger arrived.
struct ExportContext {
  config::SimulationSection simulation;  // the simulation section at the trigger
  records::ExportDevice device;          // the device that sent the shot
  std::vector<std::string> scrub;        // texts redacted from exported device texts; sorted, unique
  skelder::json::Value section;          // the sending device's settings section, reduced
  std::map<std::string, std::string> cards;  // actor id -> card key at the trigger
  std::optional<skelder::types::Mode> mode;  // the shot mode in effect at the trigger

  bool operator==(const ExportContext&) const = default;
};

// One shot of the history.
struct StoredShot {
  records::ShotData data;                               // the shot as served
  std::optional<skelder::accumulator::CompletedShot> shot;  // the assembled messages
  ExportContext context;
  skelder::types::ShotKey key;                  // of the finishing message; lookups compare its shot_id
  std::optional<records::ShotRaw> raw;          // the shot's raw device frames
  std::optional<records::FlightPath> path;      // the flight model's path
  std::chrono::system_clock::time_point time;   // wall clock when the trigger was handled

  bool operator==(const StoredShot&) const = default;
};

}  // namespace brivane::actors::web::store
