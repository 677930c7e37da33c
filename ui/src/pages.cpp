#include "brivane/ui/pages.hpp"

#include <algorithm>

#include "brivane/config/root.hpp"
#include "brivane/config/rules_ids.hpp"

namespace brivane::ui {
namespace {

using config::BrivaneConfig;

// Runs `f` on the card table of that kind; false for a kind that is none.
template <class F>
bool with_card_table(BrivaneConfig& c, std::string_view kind, F&& f) {
  if (kind == "mevo") return f(c.mevo), true;
  if (kind == "r10") return f(c.r10), true;
  if (kind == "square") return f(c.square), true;
  if (kind == "exputt") return f(c.exputt), true;
  if (kind == "trackball") return f(c.trackball), true;
  if (kind == "mock_monitor") return f(c.mock_monitor), true;
  if (kind == "openconnect_server") return f(c.openconnect_server), true;
  if (kind == "openconnect_client") return f(c.openconnect_client), true;
  if (kind == "pureplay") return f(c.pureplay), true;
  if (kind == "pureplay_accessory") return f(c.pureplay_accessory), true;
  if (kind == "random_club") return f(c.random_club), true;
  if (kind == "camera") return f(c.camera), true;
  return false;
}

std::pair<std::string_view, std::string_view> split_key(std::string_view key) {
  auto dot = key.find('.');
  if (dot == std::string_view::npos) return {key, {}};
  return {key.substr(0, dot), key.substr(dot + 1)};
}

}  // namespace

struct SettingsForm::Documents {
  std::optional<BrivaneConfig> saved;
  std::optional<BrivaneConfig> editing;
  // A save that the hub has not answered yet: its scope (none: the whole
  // document) and what it posted.
  std::optional<std::pair<std::optional<std::string>, BrivaneConfig>> in_flight;
};

SettingsForm::SettingsForm() : d_(std::make_unique<Documents>()) {}
SettingsForm::SettingsForm(const SettingsForm& o)
    : stale(o.stale),
      fetch_started(o.fetch_started),
      edited(o.edited),
      save_error(o.save_error),
      d_(std::make_unique<Documents>(*o.d_)) {}
SettingsForm& SettingsForm::operator=(const SettingsForm& o) {
  if (this != &o) *this = SettingsForm(o);
  return *this;
}
SettingsForm::SettingsForm(SettingsForm&& o) noexcept = default;
SettingsForm& SettingsForm::operator=(SettingsForm&& o) noexcept = default;
SettingsForm::~SettingsForm() = default;

const BrivaneConfig* SettingsForm::saved() const { return d_ && d_->saved ? &*d_->saved : nullptr; }
BrivaneConfig* SettingsForm::editing() { return d_ && d_->editing ? &*d_->editing : nullptr; }
const BrivaneConfig* SettingsForm::editing() const { return d_ && d_->editing ? &*d_->editing : nullptr; }
bool SettingsForm::saving() const { return d_ && d_->in_flight.has_value(); }
std::optional<std::string> SettingsForm::saving_scope() const {
  return saving() ? d_->in_flight->first : std::nullopt;
}

void SettingsForm::load_from(const BrivaneConfig& document) {
  d_->saved = document;
  d_->editing = document;
  edited = false;
  stale = false;
  fetch_started.reset();
}

void SettingsForm::keep_issued_golfer_ids(const std::vector<config::GolferRecord>& golfers) {
  if (golfers.empty()) return;
  if (d_->editing) d_->editing->golfers = golfers;
  if (d_->in_flight) d_->in_flight->second.golfers = golfers;
}

void SettingsForm::begin_save_with(std::optional<std::string> scope, BrivaneConfig document) {
  save_error.reset();
  d_->in_flight.emplace(std::move(scope), std::move(document));
}

void SettingsForm::finish_save(const net::OrError<records::PostSettingsResponse>& outcome) {
  if (!d_->in_flight) return;
  if (outcome) {
    d_->saved = d_->in_flight->second;
    if (!d_->editing) d_->editing = d_->saved;
    edited = false;
    save_error.reset();
  } else {
    save_error = outcome.error();
  }
  d_->in_flight.reset();
}

BrivaneConfig SettingsForm::to_request() const { return d_->editing ? *d_->editing : BrivaneConfig{}; }

std::optional<std::string> SettingsForm::add_preset(std::string_view kind, std::string_view name,
                                                    std::string_view address) {
  if (!d_->editing) d_->editing = BrivaneConfig{};
  std::optional<std::string> key;
  bool known = with_card_table(*d_->editing, kind, [&](auto& table) {
    using Section = typename std::remove_cvref_t<decltype(table)>::mapped_type;
    Section section = [] {
      if constexpr (requires { Section::new_section(); }) {
        return Section::new_section();
      } else {
        return Section{};
      }
    }();
    if constexpr (requires { section.name; }) {
      if (!name.empty()) section.name = std::string(name);
    }
    if (!address.empty()) {
      if constexpr (requires { section.driver.address; }) {
        section.driver.address = std::string(address);
      } else if constexpr (requires { section.driver.bind; }) {
        section.driver.bind = std::string(address);
      }
    }
    for (unsigned n = 0;; ++n) {
      auto id = std::to_string(n);
      if (table.contains(id)) continue;
      table.emplace(id, std::move(section));
      key = config::rules::card_key(kind, id);
      break;
    }
  });
  if (!known) return std::nullopt;
  edited = true;
  return key;
}

std::optional<std::size_t> SettingsForm::position(std::string_view key) const {
  if (!d_->editing) return std::nullopt;
  auto cards = config::rules::card_actors(*d_->editing);
  for (std::size_t i = 0; i < cards.size(); ++i) {
    if (cards[i].key == key) return i;
  }
  auto [kind, id] = split_key(key);
  if (kind == "camera" && d_->editing->camera.contains(std::string(id))) return cards.size();
  return std::nullopt;
}

bool SettingsForm::remove_entry(std::string_view key) {
  if (!d_->editing) return false;
  auto [kind, id] = split_key(key);
  bool removed = false;
  with_card_table(*d_->editing, kind, [&](auto& table) { removed = table.erase(std::string(id)) > 0; });
  if (removed) edited = true;
  return removed;
}

std::vector<std::string> SettingsForm::saved_cameras() const {
  std::vector<std::string> out;
  if (!d_->saved) return out;
  for (const auto& [id, section] : d_->saved->camera) {
    if (section.enabled) out.push_back(config::rules::card_key("camera", id));
  }
  std::ranges::sort(out);
  return out;
}

config::BodyTrackingSection SettingsForm::saved_body_tracking() const {
  return d_->saved ? d_->saved->body_tracking.in_effect() : config::BodyTrackingSection{};
}

bool SettingsForm::turned_off(std::string_view key) const {
  const BrivaneConfig* c = d_->editing ? &*d_->editing : saved();
  if (c == nullptr) return false;
  return !config::rules::actor_enabled(*c, key);
}

void SettingsForm::set_saved_grouping(records::ShotGrouping grouping) {
  if (d_->saved) d_->saved->shot_grouping = grouping;
}

void SettingsForm::set_body_tracking_mode(config::BodyTrackingMode mode) {
  if (d_->editing) d_->editing->body_tracking.mode = mode;
}

}  // namespace brivane::ui
