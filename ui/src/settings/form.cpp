/*
 * Keeps the edits on the settings cards apart from the document the hub last sent and merges the
 * two in both directions. load_from() refreshes cards without edits and keeps edited ones, while
 * begin_save() builds the document to post for a target. The pending save sits in saving_ until
 * finish_save(); one refused as stale goes through stale_save(), a fresh load_fetched() and
 * resend_due(), which builds it anew. general_loaded_ and entries_loaded_ hold the state the edits
 * started from, which tells this form's changes from another screen's.
 */
#include "brivane/ui/settings/form.hpp"

#include <algorithm>
#include <charconv>

#include "brivane/address.hpp"
#include "brivane/config/impact_lead.hpp"
#include "brivane/config/root.hpp"
#include "brivane/config/rules_golfers.hpp"
#include "brivane/config/rules_ids.hpp"
#include "brivane/ui/settings/sections.hpp"
#include "brivane/ui/text.hpp"
#include "skelder/net.hpp"

namespace brivane::ui {
namespace {

using config::BrivaneConfig;
using settings::ActorFormEntry;

// load_from() uses this to decide that the document already holds the general edits. A field added
// to a general card has to be added here too, or an edit to it could be taken for saved and
// overwritten.
bool same_general(const BrivaneConfig& a, const BrivaneConfig& b) {
  const auto& x = a.body_tracking;
  const auto& y = b.body_tracking;
  return a.default_units == b.default_units && a.shot_grouping == b.shot_grouping && a.simulation == b.simulation &&
         a.replay == b.replay && x.mode == y.mode && x.model == y.model && x.min_score == y.min_score &&
         x.smoothing == y.smoothing && x.detect_every == y.detect_every && x.show_skeleton == y.show_skeleton;
}

// A camera id's place: non-numeric ids first in byte order, then numeric
// ids by value, equal values in byte order.
std::optional<std::uint64_t> numeric_id(std::string_view id) {
  if (!id.empty() && id.front() == '+') id.remove_prefix(1);
  if (id.empty() || !std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), v);
  // A number too large for 64 bits counts as non-numeric and sorts with the names.
  if (ec != std::errc{} || end != id.data() + id.size()) return std::nullopt;
  return v;
}

// Gives for instance "front", "2", "07", "7", "10", where plain byte order would put "10" before
// "2".
bool camera_id_less(const std::string& a, const std::string& b) {
  const auto na = numeric_id(a);
  const auto nb = numeric_id(b);
  if (na.has_value() != nb.has_value()) return !na.has_value();
  if (na && *na != *nb) return *na < *nb;
  return a < b;
}

// The id settles ties between cards of the same name and type, so their order does not depend on
// the order they arrived in.
bool entry_less(const ActorFormEntry& a, const ActorFormEntry& b) {
  if (a.name() != b.name()) return a.name() < b.name();
  if (a.type_label() != b.type_label()) return a.type_label() < b.type_label();
  return a.id() < b.id();
}

bool socket_address(const std::string& text) { return skelder::net::SocketAddr::parse(text).has_value(); }

// `theirs` with the fields `mine` changed of `base`.
template <class S>
S rebased_section(const S& base, const S& mine, const S& theirs) {
  const auto b = skelder::json::parse(skelder::json::to_json(base));
  const auto m = skelder::json::parse(skelder::json::to_json(mine));
  const auto t = skelder::json::parse(skelder::json::to_json(theirs));
  // If any side fails to parse, or the merged JSON does not read back, the form's whole section is
  // used, including fields it did not change.
  if (!b || !m || !t) return mine;
  auto merged = skelder::json::from_value<S>(settings::rebased_json(*b, *m, *t));
  return merged ? std::move(*merged) : mine;
}

}  // namespace

// --- Held documents and targets ----------------------------------------------

HeldDocument::HeldDocument() : doc_(std::make_unique<BrivaneConfig>()) {}
HeldDocument::HeldDocument(BrivaneConfig doc) : doc_(std::make_unique<BrivaneConfig>(std::move(doc))) {}
// Copies are deep, so no two held documents share a config and changing one leaves the other
// alone.
HeldDocument::HeldDocument(const HeldDocument& o) : doc_(std::make_unique<BrivaneConfig>(*o.doc_)) {}
HeldDocument& HeldDocument::operator=(const HeldDocument& o) {
  // The new copy is complete before the old document is released, so an exception while copying
  // leaves this one as it was.
  if (this != &o) doc_ = std::make_unique<BrivaneConfig>(*o.doc_);
  return *this;
}
// A moved-from object holds no document: it may be assigned to or destroyed, but copying it would
// dereference null.
HeldDocument::HeldDocument(HeldDocument&&) noexcept = default;
HeldDocument& HeldDocument::operator=(HeldDocument&&) noexcept = default;
HeldDocument::~HeldDocument() = default;

// nullopt stands for the whole document. Actor and Remove both give the card key, which
// cancel_actor() relies on to clear the failure of either.
std::optional<std::string> SaveTarget::scope() const {
  switch (kind) {
    case Kind::Global: return "global";
    case Kind::Golfers: return "golfers";
    case Kind::Actor:
    case Kind::Remove: return key;
    case Kind::All: return std::nullopt;
  }
  return std::nullopt;
}

namespace settings {

// --- Entry checks --------------------------------------------------------------

bool actor_valid(const ActorFormEntry& entry) {
  if (const auto* s = entry.software()) {
    if (s->name.empty()) return false;
    if (s->kind == "random_club") return true;
    return socket_address(s->address);
  }
  const auto& e = *entry.device();
  if (e.name.empty()) return false;
  // Both kinds may go without an address, but one that is given must parse.
  if ((e.kind == "openconnect_server" || e.kind == "pureplay_accessory") && !e.address.empty() &&
      !socket_address(e.address)) {
    return false;
  }
  if (e.kind == "square" && !trim(e.address).empty() && !is_ble_address(e.address)) return false;
  if (e.kind == "mevo" && !launch_only_spin_value(e.launch_only_spin).first) return false;
  if (e.kind != "camera" && config::impact_lead::impact_lead_default_s(e.kind) &&
      impact_lead_value(e.impact_lead_s).kind == FieldValue::Kind::Invalid) {
    return false;
  }
  // Checked apart from driver_error() because the builders drop unreadable text, so the JSON
  // comparison below would not notice it.
  if (e.unparsable()) return false;
  // A config the driver refuses blocks the card only if it differs from the saved one. A card that
  // was loaded with such a config can still be renamed or switched off.
  if (e.driver_error()) {
    const auto built = e.driver_json();
    // Equal presence is settled first, so the saved JSON is there to dereference whenever `built`
    // is.
    if (built.has_value() != e.saved_driver_json.has_value()) return false;
    if (built && !json_equal(*built, *e.saved_driver_json)) return false;
  }
  if (e.kind == "camera") {
    const auto& c = e.camera;
    if (trim(c.camera).empty() || !video_mode_valid(c.mode)) return false;
    // Blank latency and angles pass, as only Invalid is refused.
    if (latency_value(c.latency_s).kind == FieldValue::Kind::Invalid) return false;
    if (!config::rotation_valid(c.rotation_deg)) return false;
    if (angle_value(c.yaw_deg).kind == FieldValue::Kind::Invalid) return false;
    if (angle_value(c.pitch_deg).kind == FieldValue::Kind::Invalid) return false;
  }
  if (e.kind == "square") {
    for (const auto& [club, text] : e.dot_bottom_mm) {
      if (!is_valid_impact_mm(text)) return false;
    }
  }
  return true;
}

}  // namespace settings

// --- The form ------------------------------------------------------------------

SettingsForm::SettingsForm()
    : body_tracking(settings::BodyTrackingForm::from_section(config::BodyTrackingSection{})),
      simulation(settings::SimulationForm::from_section(config::SimulationSection{}, config::UnitSystem::Imperial)),
      replay(settings::ReplayForm::from_section(config::ReplaySection{})) {}

// Null until a document is loaded. The next load_from() replaces saved_, so the pointer must not
// be kept across it.
const BrivaneConfig* SettingsForm::saved() const { return saved_ ? &**saved_ : nullptr; }

// Before the first document, what the form itself holds stands in.
BrivaneConfig SettingsForm::base() const { return saved_ ? **saved_ : to_request(); }

void SettingsForm::sort_entries() { std::ranges::stable_sort(entries, entry_less); }

// The order matters: edits the document already holds are marked clean first, then fresh entries
// are merged with the edited ones, entries_loaded_ is rebuilt from the result, and last the kept
// failure is judged by the new edited flags.
void SettingsForm::load_from(const BrivaneConfig& doc) {
  // The general cards: kept while they hold edits the document lacks.
  if (general_dirty && same_general(rebased_general(doc), doc)) general_dirty = false;
  // While edits remain, general_loaded_ keeps the older document too, so a later merge can still
  // tell which fields were changed here.
  if (!general_dirty) {
    general_loaded_ = HeldDocument(doc);
    units = doc.default_units;
    shot_grouping = doc.shot_grouping;
    simulation = settings::SimulationForm::from_section(doc.simulation, units);
    replay = settings::ReplayForm::from_section(doc.replay);
    body_tracking = settings::BodyTrackingForm::from_section(doc.body_tracking);
    edited_cards = {};
  }

  if (golfers.edited) {
    const auto records = golfers.to_records();
    // If putting the edits onto the document's golfers changes nothing, the document has them
    // already. A form that cannot be turned into records stays edited.
    if (records && settings::rebased_golfers(golfers.loaded, *records, doc.golfers) == doc.golfers) {
      golfers.edited = false;
    }
  }
  if (!golfers.edited) golfers.reload(doc.golfers, doc.default_units);

  std::vector<ActorFormEntry> kept;
  for (auto& e : entries) {
    // Leaves moved-from entries behind; nothing may read `entries` until it is replaced below.
    if (e.edited()) kept.push_back(std::move(e));
  }
  auto fresh = settings::actor_entries(doc);
  // An edited entry whose changes the document holds is clean: kept as it
  // is when the card is all it says, else (the card holds another
  // screen's changes beside them) loaded from the document.
  std::erase_if(kept, [&](ActorFormEntry& k) {
    BrivaneConfig copy = doc;
    const auto key = settings::apply_actor_to_config(copy, k);
    const auto stored = settings::section_json(doc, key);
    const auto edited = settings::section_json(copy, key);
    // A card the document does not hold, whether new here or removed elsewhere, keeps its edits.
    if (!stored || !edited) return false;
    if (settings::json_equal(*stored, *edited)) {
      k.set_edited(false);
      return false;
    }
    const auto from = entries_loaded_.find(key);
    // Dropping the kept entry lets the fresh one made from the document take its place.
    return from != entries_loaded_.end() &&
           settings::json_equal(settings::rebased_json(from->second, *edited, *stored), *stored);
  });
  // Without this a card being edited would appear twice, once as edited and once as loaded.
  std::erase_if(fresh, [&](const ActorFormEntry& e) {
    const auto key = e.card_key();
    return std::ranges::any_of(kept, [&](const ActorFormEntry& k) { return k.card_key() == key; });
  });
  for (auto& k : kept) fresh.push_back(std::move(k));
  entries = std::move(fresh);
  sort_entries();

  // What a card save rebases from: each entry not being edited as its form
  // gives this document's section back; an edited one keeps the section it
  // was loaded from.
  BrivaneConfig read_back = doc;
  std::map<std::string, skelder::json::Value, std::less<>> loaded;
  for (const auto& e : entries) {
    const auto key = e.card_key();
    if (e.edited()) {
      // Moving out is fine because entries_loaded_ is replaced as a whole after the loop.
      if (auto it = entries_loaded_.find(key); it != entries_loaded_.end()) loaded.emplace(key, std::move(it->second));
      continue;
    }
    if (!settings::section_json(doc, key)) continue;
    settings::apply_actor_to_config(read_back, e);
    if (auto section = settings::section_json(read_back, key)) loaded.emplace(key, std::move(*section));
  }
  entries_loaded_ = std::move(loaded);

  saved_.emplace(doc);
  reload_wanted = false;

  // A failure is kept only while its subject is still open: one for an Actor save goes once the
  // entry is clean, one for a Remove once the card is gone.
  if (save_failure) {
    const auto& t = save_failure->target;
    const auto entry_edited = [&](const std::string& key) {
      const auto i = position(key);
      return i && entries[*i].edited();
    };
    bool keep = false;
    switch (t.kind) {
      case SaveTarget::Kind::Global: keep = general_dirty; break;
      case SaveTarget::Kind::Golfers: keep = golfers.edited; break;
      case SaveTarget::Kind::Actor: keep = entry_edited(t.key); break;
      case SaveTarget::Kind::Remove: keep = position(t.key).has_value(); break;
      case SaveTarget::Kind::All:
        keep = unsaved();
        break;
    }
    if (!keep) save_failure.reset();
  }
}

void SettingsForm::load_fetched(const BrivaneConfig& document, std::optional<std::uint64_t> version) {
  // begin_save() sends this version along with a document built on saved_, so the two have to
  // change together.
  saved_version_ = version;
  load_from(document);
  if (saving_ && saving_->awaiting_fresh) saving_->fresh = true;
}

// Shortens a refusal or names its card. "409 camera.0: busy" becomes "409 busy" when camera.0 is
// the card showing it, and "409 Front: busy" when it belongs to another card named Front. A key no
// entry has is left in the text.
std::string failure_text(std::string_view message, std::string_view own_key, const SettingsForm& form) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The refusal's status stays in front; the card key is looked for after it.
  std::string status;
  if (message.size() > 4 && message[0] >= '1' && message[0] <= '5' && digit(message[1]) && digit(message[2]) &&
      message[3] == ' ') {
    status = message.substr(0, 4);
    message.remove_prefix(4);
  }
  const std::size_t colon = message.find(": ");
  if (colon == std::string_view::npos) return status + std::string(message);
  const std::string_view key = message.substr(0, colon);
  if (!own_key.empty() && key == own_key) return status + std::string(message.substr(colon + 2));
  if (const auto i = form.position(key)) return status + form.entries[*i].name() + std::string(message.substr(colon));
  return status + std::string(message);
}

// The index is good only until the entries next change; load_from() sorts them again.
std::optional<std::size_t> SettingsForm::position(std::string_view key) const {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].card_key() == key) return i;
  }
  return std::nullopt;
}

bool SettingsForm::unsaved() const {
  return general_dirty || golfers.edited || std::ranges::any_of(entries, &ActorFormEntry::edited);
}

bool SettingsForm::locked() const { return saving_.has_value() || unsaved(); }

BrivaneConfig SettingsForm::to_request() const {
  // Starting from a new document and not a copy of the saved one leaves out cards that are no
  // longer among the entries.
  BrivaneConfig c;
  c.default_units = units;
  c.shot_grouping = shot_grouping;
  if (saved_) {
    // Neither of these is taken from a card, so without the copy a save of everything would reset
    // them.
    c.skp = (*saved_)->skp;
    c.selected_golfer = (*saved_)->selected_golfer;
  }
  c.simulation = simulation.to_section_or_loaded();
  c.replay = replay.to_section_or_loaded();
  c.body_tracking = body_tracking.to_section_or_loaded();
  c.golfers = golfers.to_records_or_loaded();
  for (const auto& e : entries) {
    // A card starts as the hub has it, so that what the form does not edit
    // of it (who else may use the web server) stays.
    if (saved_) settings::set_section(c, &**saved_, e.card_key());
    settings::apply_actor_to_config(c, e);
  }
  if (saved_) config::rules::keep_actor_ids_from(c, **saved_);
  return c;
}

BrivaneConfig SettingsForm::build_global_request() const { return rebased_general(base()); }

BrivaneConfig SettingsForm::rebased_general(BrivaneConfig theirs) const {
  const BrivaneConfig& from = *general_loaded_;
  // Only values changed here are written. If Imperial was loaded and left alone while another
  // screen chose Metric, Metric stays.
  if (units != from.default_units) theirs.default_units = units;
  if (shot_grouping != from.shot_grouping) theirs.shot_grouping = shot_grouping;
  // The loaded values as the cards read them back, so that a field left
  // alone reads as unchanged (a temperature shown in Fahrenheit does not
  // come back to the same Celsius bits).
  const auto sim = settings::SimulationForm::from_section(from.simulation, from.default_units).to_section_or_loaded();
  const auto rep = settings::ReplayForm::from_section(from.replay).to_section_or_loaded();
  const auto body = settings::BodyTrackingForm::from_section(from.body_tracking).to_section_or_loaded();
  theirs.simulation = rebased_section(sim, simulation.to_section_or_loaded(), theirs.simulation);
  theirs.replay = rebased_section(rep, replay.to_section_or_loaded(), theirs.replay);
  theirs.body_tracking = rebased_section(body, body_tracking.to_section_or_loaded(), theirs.body_tracking);
  return theirs;
}

BrivaneConfig SettingsForm::tuning_request(const config::BodyTrackingSection& values) const {
  // Once a document is saved, base() is that document, so unsaved edits on the cards stay out of
  // this request.
  BrivaneConfig c = base();
  c.body_tracking = values;
  return c;
}

// --- Queries -------------------------------------------------------------------

bool SettingsForm::turned_off(std::string_view key) const {
  // While a save is pending the posted document answers, so a switch shows its new state before
  // the hub replies.
  const BrivaneConfig* c = saving_ ? &*saving_->request : saved();
  if (c == nullptr) return false;
  return !config::rules::actor_enabled(*c, key);
}

std::vector<std::pair<std::string, config::CameraSection>> SettingsForm::saved_camera_sections() const {
  std::vector<std::pair<std::string, config::CameraSection>> out;
  if (!saved_) return out;
  std::vector<std::string> ids;
  for (const auto& [id, section] : (*saved_)->camera) ids.push_back(id);
  std::ranges::stable_sort(ids, camera_id_less);
  for (const auto& id : ids) out.emplace_back("camera." + id, (*saved_)->camera.at(id));
  return out;
}

std::vector<std::pair<std::string, config::CameraSection>> SettingsForm::cameras_on() const {
  auto all = saved_camera_sections();
  std::erase_if(all, [](const auto& c) { return !c.second.enabled; });
  return all;
}

std::vector<std::string> SettingsForm::saved_cameras() const {
  std::vector<std::string> out;
  for (auto& [key, section] : cameras_on()) out.push_back(key);
  return out;
}

std::optional<std::uint16_t> SettingsForm::saved_rotation(std::string_view key) const {
  if (!saved_ || !key.starts_with("camera.")) return std::nullopt;
  // Skips the seven characters of "camera.".
  const auto it = (*saved_)->camera.find(std::string(key.substr(7)));
  if (it == (*saved_)->camera.end()) return std::nullopt;
  return config::rotation_in_effect_deg(it->second.rotation_deg);
}

config::BodyTrackingSection SettingsForm::saved_body_tracking() const {
  return saved_ ? (*saved_)->body_tracking.in_effect() : config::BodyTrackingSection{};
}

// Built from the facts in the saved document, so it changes when the golfer's own id, height or
// sex does: a golfer with neither own id nor height gives "own- h=- sex=" and the number. An id
// not found gives "id=" and that id, no golfer gives "none", and no document gives an empty
// string.
std::string SettingsForm::grades_key(const std::optional<std::string>& golfer) const {
  if (!saved_) return {};
  if (golfer) {
    if (const auto* record = config::rules::golfer_of(**saved_, *golfer)) {
      const auto facts = config::rules::facts(*record);
      std::string key = record->own_id() ? "own=" + *record->own_id() : std::string("own-");
      key += " h=" + (facts.height ? settings::shortest_number(*facts.height) : std::string("-"));
      key += " sex=" + std::to_string(static_cast<int>(facts.sex));
      return key;
    }
    return "id=" + *golfer;
  }
  return "none";
}

// --- Saving --------------------------------------------------------------------

BrivaneConfig SettingsForm::begin_save(const SaveTarget& target) {
  // Starting from the saved document keeps unsaved edits of other cards out of the post; only a
  // save of everything replaces it with the whole form.
  BrivaneConfig doc = base();
  switch (target.kind) {
    case SaveTarget::Kind::Global: doc = build_global_request(); break;
    case SaveTarget::Kind::Golfers:
      doc.golfers = settings::rebased_golfers(golfers.loaded, golfers.to_records_or_loaded(), doc.golfers);
      break;
    case SaveTarget::Kind::Actor:
      if (const auto i = position(target.key)) {
        // Copied before the entry is applied, because it serves both as the hub's side of the
        // merge and as the earlier state for demote_clashing().
        const BrivaneConfig previous = doc;
        const auto key = settings::apply_actor_to_config(doc, entries[*i]);
        // Only what this form changed of the card goes onto the card as the
        // hub last sent it (a new card, or one the hub no longer has, goes
        // as the form has it).
        const auto from = entries_loaded_.find(key);
        const auto theirs = settings::section_json(previous, key);
        const auto mine = settings::section_json(doc, key);
        // If this form changed the range of a card and another screen its name since it was
        // loaded, the posted card has both changes.
        if (from != entries_loaded_.end() && theirs && mine) {
          settings::set_section_json(doc, key, settings::rebased_json(from->second, *mine, *theirs));
        }
        records::demote_clashing(doc, &previous);
      }
      break;
    case SaveTarget::Kind::Remove: settings::set_section(doc, nullptr, target.key); break;
    case SaveTarget::Kind::All: doc = to_request(); break;
  }
  begin_save_with(target, doc);
  // Must follow begin_save_with(), which replaces saving_ as a whole.
  saving_->version = saved_version_;
  return doc;
}

// The target is taken by value, so one passed from save_failure survives the reset on the next
// line.
void SettingsForm::begin_save_with(SaveTarget target, BrivaneConfig document) {
  save_failure.reset();
  saving_ = PendingSave{HeldDocument(std::move(document)), std::move(target)};
}

std::optional<std::string> SettingsForm::finish_save(const std::optional<std::string>& failure) {
  if (!saving_) return std::nullopt;
  PendingSave s = std::move(*saving_);
  saving_.reset();
  if (failure) {
    // A failed save leaves saved_ and the edits alone, so the user can try again.
    save_failure = SaveFailure{s.target, *failure};
    reload_wanted = true;
    last_fetch_s.reset();
    return std::nullopt;
  }
  // What the fetches out bring may predate the save: they are not taken,
  // and the settings are fetched again as the hub now has them (another
  // screen's save may have come in between).
  fetches.supersede();
  reload_wanted = true;
  last_fetch_s.reset();
  const BrivaneConfig& posted = *s.request;
  // Only the saved part is taken from the posted document. The rest comes from saved_, which may
  // have been fetched while the save was out and be newer.
  BrivaneConfig merged = base();
  const auto& key = s.target.key;
  switch (s.target.kind) {
    case SaveTarget::Kind::Global:
      merged.default_units = posted.default_units;
      merged.shot_grouping = posted.shot_grouping;
      merged.simulation = posted.simulation;
      merged.replay = posted.replay;
      merged.body_tracking = posted.body_tracking;
      break;
    case SaveTarget::Kind::Golfers: merged.golfers = posted.golfers; break;
    case SaveTarget::Kind::Actor: settings::set_section(merged, &posted, key); break;
    case SaveTarget::Kind::Remove:
      settings::set_section(merged, &posted, key);
      // Has to happen before load_from(), which would keep an edited entry and so bring the
      // removed card back.
      if (const auto i = position(key)) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(*i));
      break;
    case SaveTarget::Kind::All: merged = posted; break;
  }
  // Marks the edits that were posted as clean; edits typed while the save was out stay.
  load_from(merged);
  // load_from() has just cleared the flag, so it is set again.
  reload_wanted = true;
  if (s.target.kind == SaveTarget::Kind::Remove && !position(key)) return key;
  return std::nullopt;
}

bool SettingsForm::stale_save() {
  if (!saving_) return false;
  // Once the retries are used up the save ends as an ordinary failure, and false tells the caller
  // that no retry will follow.
  if (saving_->stale_refusals >= kStaleSaveRetries) {
    finish_save(std::string(kStaleSaveFailure));
    return false;
  }
  ++saving_->stale_refusals;
  // Holds save_request() back, so the refused document is not sent again. Clearing `fresh` makes
  // resend_due() wait for the next load_fetched().
  saving_->awaiting_fresh = true;
  saving_->fresh = false;
  // Only settings fetched after the refusal hold the change it lacked.
  fetches.supersede();
  reload_wanted = true;
  last_fetch_s.reset();
  return true;
}

std::optional<SaveRequest> SettingsForm::resend_due() {
  if (!saving_ || !saving_->awaiting_fresh || !saving_->fresh) return std::nullopt;
  PendingSave was = std::move(*saving_);
  saving_.reset();
  // A switch is redone as a switch: begin_save() would also post whatever unsaved edits the card
  // holds.
  if (was.enable) {
    if (!begin_enable(was.target.key, *was.enable)) {
      save_failure = SaveFailure{was.target, "the card was removed on another screen"};
      return std::nullopt;
    }
  } else {
    begin_save(was.target);
  }
  // The new pending save starts its own count, so without this the retry limit would never be
  // reached.
  saving_->stale_refusals = was.stale_refusals;
  return save_request();
}

std::optional<SaveRequest> SettingsForm::save_request() const {
  if (!saving_ || saving_->awaiting_fresh) return std::nullopt;
  return SaveRequest{saving_->request, saving_->target.scope(), saving_->version};
}

void SettingsForm::keep_issued_golfer_ids(const std::vector<config::GolferRecord>& reply) {
  if (!saving_ || saving_->target.kind != SaveTarget::Kind::Golfers || reply.empty()) return;
  auto& posted = saving_->request->golfers;
  // Replies are matched to the posted golfers by position, so lists of different length cannot be
  // paired.
  if (posted.size() != reply.size()) return;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    const auto issued = reply[i].own_id();
    if (!issued || posted[i].own_id()) continue;
    // The form's golfer that was posted here (the post is rebased, so its
    // place in the form may differ).
    const auto form = std::ranges::find_if(golfers.forms, [&](const settings::GolferForm& f) {
      // Compared before the id is added below, after which the posted record would no longer equal
      // the form's.
      return !f.has_own_id() && f.to_record() == posted[i];
    });
    // The id goes into both the posted record and the form, so that finish_save() can recognise
    // the form's golfers as saved. This has to run while the save is pending, as finish_save()
    // clears saving_.
    posted[i].identifiers.insert(posted[i].identifiers.begin(), *issued);
    if (form != golfers.forms.end()) {
      auto& ids = form->record.identifiers;
      ids.insert(ids.begin(), *issued);
    }
  }
}

void SettingsForm::cancel_general() {
  const BrivaneConfig b = saved_ ? **saved_ : BrivaneConfig::default_document();
  units = b.default_units;
  shot_grouping = b.shot_grouping;
  simulation = settings::SimulationForm::from_section(b.simulation, units);
  replay = settings::ReplayForm::from_section(b.replay);
  body_tracking = settings::BodyTrackingForm::from_section(b.body_tracking);
  // Moves along with the fields: left behind, it would make values just restored look like changes
  // made here.
  general_loaded_ = HeldDocument(b);
  general_dirty = false;
  edited_cards = {};
  if (save_failure && save_failure->target.kind == SaveTarget::Kind::Global) save_failure.reset();
}

void SettingsForm::cancel_golfers() {
  const BrivaneConfig b = saved_ ? **saved_ : BrivaneConfig::default_document();
  golfers.reload(b.golfers, b.default_units);
  if (save_failure && save_failure->target.kind == SaveTarget::Kind::Golfers) save_failure.reset();
}

// Returns true if the card was taken off the list because no saved document has it. An index out
// of range changes nothing and gives false.
bool SettingsForm::cancel_actor(std::size_t index) {
  if (index >= entries.size()) return false;
  const auto key = entries[index].card_key();
  bool removed = true;
  if (saved_) {
    for (auto& e : settings::actor_entries(**saved_)) {
      if (e.card_key() == key) {
        // Replaced in place, so the positions of the other entries hold.
        entries[index] = std::move(e);
        removed = false;
        break;
      }
    }
  }
  if (removed) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
  if (save_failure && save_failure->target.scope() == key) save_failure.reset();
  return removed;
}

// Posts the saved document with only the switch changed, so edits on the card stay unsaved. If the
// switch cannot be set, nullopt is returned and any pending save is left as it was.
std::optional<BrivaneConfig> SettingsForm::begin_enable(std::string_view key, bool on) {
  BrivaneConfig doc = base();
  if (!records::set_actor_enabled(doc, key, on)) return std::nullopt;
  begin_save_with(SaveTarget::actor(std::string(key)), doc);
  saving_->version = saved_version_;
  saving_->enable = on;
  return doc;
}

std::optional<records::AddressClash> SettingsForm::enable_clash(std::string_view key) const {
  // A card already on has nothing to check. The question is put to the saved document, so an
  // address typed but not saved is not considered.
  if (!saved_ || config::rules::actor_enabled(**saved_, key)) return std::nullopt;
  return records::address_clash(**saved_, key);
}

std::optional<std::string> SettingsForm::add_preset(std::string_view kind, std::string_view name,
                                                    std::string_view address) {
  std::set<std::string> taken;
  for (const auto& e : entries) {
    if (e.kind() == kind) taken.insert(e.id());
  }
  // Takes the lowest free number within the kind: with 0, 1 and 3 taken the new id is 2.
  unsigned n = 0;
  while (taken.contains(std::to_string(n))) ++n;
  const std::string id = std::to_string(n);
  auto entry = settings::new_actor_entry(kind, id, name, address);
  if (!entry) return std::nullopt;
  BrivaneConfig copy = base();
  const auto key = settings::apply_actor_to_config(copy, *entry);
  // The clash is looked up in a copy that already includes the new card, and a card that clashes
  // starts switched off.
  if (records::address_clash(copy, key)) entry->set_enabled(false);
  entries.push_back(std::move(*entry));
  return key;
}

bool SettingsForm::general_valid() const {
  return simulation.to_section() && replay.to_section() && body_tracking.to_section();
}

void SettingsForm::set_saved_grouping(records::ShotGrouping grouping) {
  if (!saved_) return;
  (*saved_)->shot_grouping = grouping;
  // With edits pending, the field and its loaded value are both left alone. If the grouping was
  // not among the edits they still agree, and rebased_general() keeps the new one.
  if (!general_dirty) {
    shot_grouping = grouping;
    general_loaded_->shot_grouping = grouping;
  }
}

void SettingsForm::set_body_tracking_mode(config::BodyTrackingMode mode) { body_tracking.mode = mode; }

// --- Re-tracking ---------------------------------------------------------------

std::vector<std::string> retrack_due(std::span<const records::ShotVideo> clips, const SettingsForm& form,
                                     std::string_view shot_id,
                                     const std::set<std::pair<std::string, std::string>>& asked) {
  std::vector<std::string> out;
  for (const auto& clip : clips) {
    if (!clip.pose) continue;
    const auto rotation = form.saved_rotation(clip.camera);
    // A camera no longer in the saved document gives no rotation and is skipped. A clip with
    // rotation 0 is due when the saved camera now has 90.
    if (!rotation || *rotation == clip.rotation) continue;
    // Keeps a camera already asked about for this shot from being listed again.
    if (asked.contains({std::string(shot_id), clip.camera})) continue;
    out.push_back(clip.camera);
  }
  return out;
}

}  // namespace brivane::ui
