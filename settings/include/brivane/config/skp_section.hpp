#pragma once
// The hub's own bus ids: the settings document's `skp` table. Made once when
// the settings are loaded and then kept in the settings file, so that these
// actors keep their ids across restarts.

#include <optional>
#include <string>
#include <tuple>

#include "skelder/codec.hpp"

namespace brivane::config {

struct SkpSection {
  std::optional<std::string> actor_id;            // the hub's own id; absent: "brivane"
  std::optional<std::string> auto_chip_actor_id;  // auto-chip's id; absent: "autochip"

  // Both ids absent; the settings writers leave the table out then.
  bool is_default() const { return !actor_id && !auto_chip_actor_id; }

  bool operator==(const SkpSection&) const = default;
};

}  // namespace brivane::config

namespace skelder::json {

template <>
struct RecordInfo<brivane::config::SkpSection> {
  using T = brivane::config::SkpSection;
  static constexpr std::string_view name = "SkpSection";
  static constexpr auto fields = field_list(
      field<Opt, OmitNone>("actor_id", &T::actor_id),
      field<Opt, OmitNone>("auto_chip_actor_id", &T::auto_chip_actor_id)
  );
};

}  // namespace skelder::json
