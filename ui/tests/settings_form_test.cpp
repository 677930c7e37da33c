/*
 * Drives a SettingsForm through load, edit, save and cancel, and checks what each save posts and
 * what the form shows afterwards. A test parses settings text into a document, sends it through
 * the hub's JSON into load_from, changes text fields and raises the matching edited flag by hand.
 * begin_save then returns the whole document to post and leaves the save pending until finish_save
 * gets either no error or the hub's error text. hub_stores plays the hub's side of a post, while
 * as_filed and same_document compare documents by content after a TOML round trip.
 */
#include "brivane/ui/settings/form.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "brivane/address.hpp"
#include "brivane/config/root.hpp"
#include "brivane/ui/settings/sections.hpp"

namespace brivane::ui::testing {
namespace {

using config::BrivaneConfig;
using settings::json_equal;
using settings::section_json;

// A hub settings file with a card of every kind, numbers of at most four
// decimals, and keys that the form does not show: unset radar values, Omni
// clubs, and who else may use the web server.
constexpr std::string_view kEveryKind = R"(default_units = "metric"
shot_grouping = "by_club"

[simulation]
mode = "force"
altitude = "300m"
temperature_c = 21.5

[replay]
keep_shots = 40
pre_roll_s = 3.25

[body_tracking]
mode = "live"
min_score = 0.45

[[golfers]]
identifiers = ["brivane.0f3c", "gspro.7"]
name = "Ann"
bag = ["DR", "7I", "PT"]
height = 171.5

[mevo.0]
name = "Range Mevo"
address = "192.168.2.5:5100"
launch_only_spin = 120
impact_lead_s = 0.25
range = "7.5ft"

[mevo.1]
name = "Bare Mevo"

[r10.0]
name = "R10"
range = "7.5yd"
aim_offset_deg = -1.5

[square.0]
name = "Omni"
address = "AA:bb:CC:dd:EE:ff"
discard_non_putting_zero_spin = false

[square.0.dot_bottom_to_face_center_mm]
7I = 12.5
PT = 3
XX = 4

[exputt.0]
name = "ExPutt"
address = "10.0.0.9"

[trackball.0]
name = "Trackball"

[mock_monitor.0]
name = "Mock"
enabled = false
shot_interval_s = 12.5
serial = "0001"

[openconnect_server.0]
name = "OC Server"
bind = "127.0.0.1:9211"
impact_lead_s = 2

[openconnect_client.0]
name = "GSPro"
address = "127.0.0.1:921"
full_monitor = "mevo.0"
chipping_clubs = ["GW", "SW"]

[pureplay.0]
name = "Pureplay"
address = "127.0.0.1:7000"

[pureplay_accessory.0]
name = "Accessory"
address = "127.0.0.1:9770"
shots = "from_pureplay"

[random_club.0]
name = "Random"

[camera.0]
name = "Front"
camera = "test-pattern"
latency_s = 0.25
rotation_deg = 90
yaw_deg = -12

[camera.10]
name = "Back"
camera = "usb-1"
enabled = false
position = "golfer_back"

[webserver.0]
name = "Web Server"
bind = "127.0.0.1:5880"
allowed_hosts = ["golf-pc.local"]
allowed_origins = ["http://127.0.0.1:8080"]
)";

// A file that cannot be opened gives an empty string, not an error, so the caller has to check for
// empty text before it parses the result.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The document as the dashboard receives it: the hub's JSON, read back.
BrivaneConfig over_the_wire(const BrivaneConfig& hub) {
  auto doc = BrivaneConfig::from_json(hub.serialize_json(), config::JsonReading::Untracked);
  // EXPECT and not ASSERT, here and in the other helpers that return a document: a failing ASSERT
  // returns without a value, which only compiles in a void function.
  EXPECT_TRUE(doc) << doc.error().to_string();
  return *doc;
}

// What the hub's settings route stores for a post: the posted text read as
// the route reads it, then the scope's part taken into its settings.
BrivaneConfig hub_stores(const BrivaneConfig& hub, const BrivaneConfig& posted_doc, const SaveTarget& target) {
  auto posted = BrivaneConfig::from_json(posted_doc.serialize_json(), config::JsonReading::Tracked);
  EXPECT_TRUE(posted) << posted.error().to_string();
  // Starting from the hub's own settings means that whatever the scope does not cover keeps the
  // hub's value. A post for camera.0 that also carries different golfers changes camera.0 and
  // leaves the golfers alone.
  BrivaneConfig next = hub;
  switch (target.kind) {
    case SaveTarget::Kind::All: next = *posted; break;
    case SaveTarget::Kind::Global:
      // The global scope is these parts copied one by one. A part missing from this list would
      // silently keep the hub's old value in the result, whatever was posted for it.
      next.default_units = posted->default_units;
      next.shot_grouping = posted->shot_grouping;
      next.simulation = posted->simulation;
      next.replay = posted->replay;
      next.body_tracking = posted->body_tracking;
      break;
    case SaveTarget::Kind::Golfers: next.golfers = posted->golfers; break;
    case SaveTarget::Kind::Actor:
    case SaveTarget::Kind::Remove: settings::set_section(next, &*posted, target.key); break;
  }
  return next;
}

std::string toml(const BrivaneConfig& c) {
  auto t = c.serialize_toml();
  EXPECT_TRUE(t) << t.error();
  return t.value_or("");
}

// The document as the hub's settings file holds it: written by the hub's
// TOML writer and read back by its reader. (The card maps keep no order, so
// the file's texts are compared as the documents they read as.)
BrivaneConfig as_filed(const BrivaneConfig& c) {
  auto doc = BrivaneConfig::from_toml(toml(c));
  EXPECT_TRUE(doc) << doc.error().to_string();
  return doc.value_or(BrivaneConfig{});
}

// Equal documents, or the first part that differs with both JSON forms.
::testing::AssertionResult same_document(const BrivaneConfig& a, const BrivaneConfig& b) {
  if (a == b) return ::testing::AssertionSuccess();
  // The union of both documents' card keys, so a card that only one side has is compared too. The
  // set also makes the first reported difference follow key order, whatever order the card maps
  // yield.
  std::set<std::string> keys;
  for (const auto* d : {&a, &b}) {
    for (const auto& e : settings::actor_entries(*d)) keys.insert(e.card_key());
  }
  for (const auto& key : keys) {
    const auto x = section_json(a, key);
    const auto y = section_json(b, key);
    // A card on one side only is a difference by itself. The JSON is read only when both sides
    // have the card: with x set and y empty the first test already decides, and with both empty
    // nothing is dereferenced.
    if (x.has_value() != y.has_value() || (x && !json_equal(*x, *y))) {
      return ::testing::AssertionFailure() << key << ": " << (x ? x->dump() : "none") << " vs "
                                           << (y ? y->dump() : "none");
    }
  }
  // Reached when no single card differs, so the difference lies in the other parts. The cards are
  // taken out to keep the message short, from a by-value copy so that the compared documents stay
  // as they are.
  auto general = [](BrivaneConfig c) {
    for (const auto& e : settings::actor_entries(c)) settings::set_section(c, nullptr, e.card_key());
    return c.serialize_json();
  };
  return ::testing::AssertionFailure() << general(a) << "\n vs \n" << general(b);
}

BrivaneConfig every_kind() {
  // The text is parsed anew on each call, so a test can change its copy, such as
  // stored.mevo.at("0"), and still get the unchanged settings from the next call.
  auto doc = BrivaneConfig::from_toml(kEveryKind);
  EXPECT_TRUE(doc) << doc.error().to_string();
  return *doc;
}

// Saving anything that was opened and not edited gives the hub back its own
// settings file, for every target and every card of the shipped example and
// of a file with every card kind.
TEST(SettingsForm, UntouchedSavesLoseNothingTheHubHad) {
  const std::string example = read_file(std::string(BRIVANE_EXAMPLES_DIR) + "/mock.toml");
  ASSERT_FALSE(example.empty());
  for (const std::string_view text : {std::string_view(example), kEveryKind}) {
    auto hub = BrivaneConfig::from_toml(text);
    ASSERT_TRUE(hub) << hub.error().to_string();
    // The yardstick is the hub's document after one TOML round trip, not the raw text. Both sides
    // of each comparison then pass the same writer and reader, and comments, layout or key order
    // in the file cannot show up as a loss.
    const BrivaneConfig file = as_filed(*hub);
    SettingsForm form;
    form.load_from(over_the_wire(*hub));
    EXPECT_FALSE(form.locked());
    std::vector<SaveTarget> targets{SaveTarget::all(), SaveTarget::global(), SaveTarget::golfers()};
    // One target per listed card joins the three fixed ones, which makes 3 + 15 = 18 for
    // kEveryKind. The minimum of five asks for at least two cards, so a form that listed no cards
    // could not pass on the fixed targets alone.
    for (const auto& e : form.entries) targets.push_back(SaveTarget::actor(e.card_key()));
    ASSERT_GE(targets.size(), 5u);
    for (const auto& target : targets) {
      SCOPED_TRACE(target.scope().value_or("(all)"));
      const auto posted = form.begin_save(target);
      EXPECT_TRUE(form.locked() && !form.unsaved());  // a save in flight, no edit
      EXPECT_TRUE(same_document(as_filed(hub_stores(*hub, posted, target)), file));
      // The previous check sees only the part that the hub takes for this scope. This one reads
      // the whole post, because the parts outside the scope must also be sent as the hub has them.
      EXPECT_TRUE(same_document(as_filed(posted), file));
      // An empty optional means the hub accepted the save. The same form serves every target of
      // this text, so each save has to be finished before the next begin_save.
      form.finish_save(std::optional<std::string>{});
      EXPECT_TRUE(same_document(as_filed(*form.saved()), file));
      EXPECT_FALSE(form.locked());
    }
  }
}

TEST(SettingsForm, EntriesComeSortedAndEditedOnesStayUntilTheHubHasThem) {
  SettingsForm form;
  form.load_from(over_the_wire(every_kind()));
  // Switched-off cards are listed as well: mock_monitor.0 and camera.10 are among the fifteen.
  ASSERT_EQ(form.entries.size(), 15u);
  for (std::size_t i = 1; i < form.entries.size(); ++i) {
    EXPECT_LE(form.entries[i - 1].name(), form.entries[i].name());
  }
  const auto i = *form.position("mevo.0");
  auto& mevo = *form.entries[i].device();
  // The file says "7.5ft", but the field holds the bare number without its unit.
  EXPECT_EQ(mevo.range, "7.5");
  EXPECT_EQ(mevo.tee_height, "1.5");  // unset: the default shown
  mevo.impact_lead_s = "0.75";
  mevo.edited = true;
  // An unsaved edit locks the form just as a save in flight does, though no begin_save has run
  // here.
  EXPECT_TRUE(form.unsaved() && form.locked());

  // A document without the edit keeps the entry, listed once.
  form.load_from(over_the_wire(every_kind()));
  ASSERT_TRUE(form.position("mevo.0"));
  EXPECT_TRUE(form.entries[*form.position("mevo.0")].edited());
  EXPECT_EQ(std::ranges::count_if(form.entries, [](const auto& e) { return e.card_key() == "mevo.0"; }), 1);

  // The hub stores exactly the edit: the entry is clean again.
  auto stored = every_kind();
  stored.mevo.at("0").impact_lead_s = 0.75;
  // No save was made by this form. The loaded document now holds 0.75, which is what the edited
  // text "0.75" reads as, and that match alone clears the flag and the lock.
  form.load_from(over_the_wire(stored));
  EXPECT_FALSE(form.entries[*form.position("mevo.0")].edited());
  EXPECT_FALSE(form.locked());
}

TEST(SettingsForm, ACardSavePostsOnlyThatCardsEditAndKeepsOtherEdits) {
  const auto hub = every_kind();
  SettingsForm form;
  form.load_from(over_the_wire(hub));
  auto& cam = *form.entries[*form.position("camera.0")].device();
  cam.camera.latency_s = "0.5";
  cam.edited = true;
  auto& r10 = *form.entries[*form.position("r10.0")].device();
  r10.name = "Garage R10";
  r10.edited = true;
  // The general fields share one flag, while each card has its own. With the camera, the r10 card
  // and the temperature all edited, the test can tell whether a save of one of them takes the
  // others along or clears their flags.
  form.simulation.temperature = "25";
  form.general_dirty = true;

  const auto target = SaveTarget::actor("camera.0");
  EXPECT_EQ(target.scope(), "camera.0");
  const auto posted = form.begin_save(target);
  EXPECT_TRUE(form.saving());
  auto expected = hub;
  expected.camera.at("0").latency_s = 0.5;
  // expected holds only the new latency. The r10 name or the temperature of 25 in the post would
  // fail one of these two comparisons, the first on what the hub takes and the second on the whole
  // document.
  EXPECT_EQ(hub_stores(hub, posted, target), expected);
  EXPECT_EQ(posted, expected);  // every other part as the hub has it
  EXPECT_TRUE(json_equal(*section_json(posted, "camera.0"), *section_json(expected, "camera.0")));

  form.finish_save(std::optional<std::string>{});
  EXPECT_EQ(*form.saved(), expected);
  EXPECT_FALSE(form.entries[*form.position("camera.0")].edited());
  EXPECT_TRUE(form.entries[*form.position("r10.0")].edited());
  EXPECT_TRUE(form.general_dirty);
  EXPECT_EQ(form.simulation.temperature, "25");
}

TEST(SettingsForm, ARefusedSaveKeepsTheEditsAndTheHubsErrorUntilCancelled) {
  const auto hub = every_kind();
  SettingsForm form;
  form.load_from(over_the_wire(hub));
  const auto i = *form.position("openconnect_server.0");
  auto& entry = *form.entries[i].device();
  entry.address = "127.0.0.1:921";
  entry.edited = true;
  form.begin_save(SaveTarget::actor("openconnect_server.0"));
  form.finish_save(std::optional<std::string>("409 address in use"));
  EXPECT_FALSE(form.saving());
  ASSERT_TRUE(form.save_failure);
  EXPECT_EQ(form.save_failure->message, "409 address in use");
  EXPECT_EQ(form.save_failure->target, SaveTarget::actor("openconnect_server.0"));
  // A refusal asks for a fresh fetch: reload_wanted goes up and the time of the last fetch is
  // emptied. saved() stays at the hub's document, because the posted one never took effect.
  EXPECT_TRUE(form.reload_wanted);
  EXPECT_FALSE(form.last_fetch_s);
  EXPECT_EQ(*form.saved(), hub);

  // The settings fetched again: the edit and the error stay.
  form.load_from(over_the_wire(hub));
  // The position is looked up again because i and entry were taken before the reload, which may
  // have rebuilt or reordered the list.
  EXPECT_EQ(form.entries[*form.position("openconnect_server.0")].device()->address, "127.0.0.1:921");
  ASSERT_TRUE(form.save_failure);

  // False means the card is still listed with its saved values. True is for a card that the hub
  // does not have, which cancelling drops from the list; an index past the end, such as 99 in the
  // next test, also gives false.
  EXPECT_FALSE(form.cancel_actor(*form.position("openconnect_server.0")));
  EXPECT_FALSE(form.save_failure);
  EXPECT_EQ(form.entries[*form.position("openconnect_server.0")].device()->address, "127.0.0.1:9211");
  EXPECT_FALSE(form.locked());
}

TEST(SettingsForm, CancelRestoresTheSavedValues) {
  SettingsForm form;
  form.load_from(over_the_wire(every_kind()));
  // The request before any edit is the baseline. Comparing the whole request after the cancel
  // covers every general field, not just the one whose text is checked.
  const auto before = form.to_request();
  form.units = config::UnitSystem::Imperial;
  // This text does not read as a number, so the cancel has to bring back the saved text itself and
  // cannot derive it from what was typed.
  form.replay.keep_shots = "x";
  form.general_dirty = true;
  form.edited_cards.replay = true;
  // A refused save comes before the cancel so that there is a save_failure for cancel_general to
  // drop along with the edits.
  form.begin_save(SaveTarget::global());
  form.finish_save(std::optional<std::string>("500 disk full"));
  form.cancel_general();
  EXPECT_FALSE(form.general_dirty);
  EXPECT_FALSE(form.save_failure);
  EXPECT_EQ(form.edited_cards, EditedCards{});
  EXPECT_EQ(form.replay.keep_shots, "40");
  EXPECT_EQ(form.to_request(), before);

  form.golfers.forms.clear();
  form.golfers.edited = true;
  form.cancel_golfers();
  EXPECT_EQ(form.golfers.forms.size(), 1u);
  EXPECT_FALSE(form.golfers.edited);

  // A card the hub does not have goes away on cancel.
  const auto key = form.add_preset("pureplay", "Second Pureplay", "127.0.0.1:9761");
  ASSERT_EQ(key, "pureplay.1");
  EXPECT_TRUE(form.cancel_actor(*form.position(*key)));
  EXPECT_FALSE(form.position(*key));
  EXPECT_FALSE(form.cancel_actor(99));
}

TEST(SettingsForm, GeneralEditsStayUntilTheDocumentEqualsThem) {
  const auto hub = every_kind();
  SettingsForm form;
  form.load_from(over_the_wire(hub));
  form.replay.keep_shots = "50";
  form.general_dirty = true;
  auto other = hub;
  other.simulation.temperature_c = 10;  // a change the user did not make
  form.load_from(over_the_wire(other));
  // The document still has 40 shots where the draft says 50, so the two differ and the draft
  // stays. The other change in that document, the temperature, does not count as the user's own
  // edit being stored.
  EXPECT_TRUE(form.general_dirty);
  EXPECT_EQ(form.replay.keep_shots, "50");

  const auto posted = form.begin_save(SaveTarget::global());
  EXPECT_EQ(posted.replay.keep_shots, 50u);
  EXPECT_EQ(posted.mevo, other.mevo);
  form.finish_save(std::optional<std::string>{});
  EXPECT_FALSE(form.general_dirty);
  EXPECT_EQ(form.saved()->replay.keep_shots, 50u);
  EXPECT_EQ(form.replay.keep_shots, "50");
}

// Two screens on one hub: this one edits a draft while another saves; the
// draft's save keeps what the other saved and it did not touch itself.
TEST(SettingsForm, ASaveKeepsWhatAnotherScreenSavedUnderTheDraft) {
  using Edit = void (*)(SettingsForm&);
  using Change = void (*)(BrivaneConfig&);
  using Check = void (*)(const BrivaneConfig&);
  struct Case {
    const char* name;
    SaveTarget target;
    Edit mine;      // this screen's unsaved edit
    Change theirs;  // what the other screen saved meanwhile
    Check posted;   // both in the post
  };
  // The case lambdas become plain function pointers and so cannot capture; being static lets them
  // use golfer anyway. An empty id gives a record without identifiers, like a golfer who has just
  // been typed in.
  static const auto golfer = [](std::string id, std::string name) {
    config::GolferRecord g;
    if (!id.empty()) g.identifiers = {std::move(id)};
    g.name = std::move(name);
    return g;
  };
  const Case cases[] = {
      {"golfer added on each screen", SaveTarget::golfers(),
       [](SettingsForm& f) {
         f.golfers.forms.push_back(settings::GolferForm::make(golfer("", "D"), config::UnitSystem::Metric));
         f.golfers.edited = true;
       },
       [](BrivaneConfig& c) { c.golfers.push_back(golfer("brivane.q", "Q")); },
       [](const BrivaneConfig& c) {
         // Loaded was [Ann], this screen has [Ann, D] and the hub now has [Ann, Q]. The post takes
         // the hub's list in its order and puts the golfer added here at the end.
         ASSERT_EQ(c.golfers.size(), 3u);
         EXPECT_EQ(c.golfers[0].name, "Ann");
         EXPECT_EQ(c.golfers[1].name, "Q");
         EXPECT_EQ(c.golfers[2].name, "D");
       }},
      {"golfer removed here, another added there", SaveTarget::golfers(),
       [](SettingsForm& f) {
         f.golfers.forms.clear();
         f.golfers.edited = true;
       },
       [](BrivaneConfig& c) { c.golfers.push_back(golfer("brivane.q", "Q")); },
       [](const BrivaneConfig& c) {
         // Ann was in the list this screen loaded and is gone from its forms, so she counts as
         // removed. Q was never in that loaded list, so the absence from the forms is no removal
         // and Q stays.
         ASSERT_EQ(c.golfers.size(), 1u);
         EXPECT_EQ(c.golfers[0].name, "Q");
       }},
      {"golfer renamed here, another renamed there", SaveTarget::golfers(),
       [](SettingsForm& f) {
         f.golfers.forms[0].record.name = "Anne";
         f.golfers.edited = true;
       },
       [](BrivaneConfig& c) { c.golfers.push_back(golfer("brivane.q", "Q")); c.golfers[0].bag.clear(); },
       [](const BrivaneConfig& c) {
         ASSERT_EQ(c.golfers.size(), 2u);
         EXPECT_EQ(c.golfers[0].name, "Anne");
         EXPECT_EQ(c.golfers[0].bag.size(), 3u);  // the record this screen changed is this screen's
         EXPECT_EQ(c.golfers[1].name, "Q");
       }},
      {"replay here, body tracking there", SaveTarget::global(),
       [](SettingsForm& f) { f.replay.keep_shots = "30"; },
       [](BrivaneConfig& c) { c.body_tracking.min_score = 0.5; },
       [](const BrivaneConfig& c) {
         EXPECT_EQ(c.replay.keep_shots, 30u);
         EXPECT_EQ(c.body_tracking.min_score, 0.5);
         EXPECT_EQ(c.body_tracking.mode, config::BodyTrackingMode::Live);
       }},
      {"simulation here, units there", SaveTarget::global(),
       [](SettingsForm& f) { f.simulation.temperature = "20"; },
       [](BrivaneConfig& c) { c.default_units = config::UnitSystem::Imperial; },
       [](const BrivaneConfig& c) {
         EXPECT_EQ(c.default_units, config::UnitSystem::Imperial);
         // "20" was typed while the form showed Celsius, as the hub's units were metric at the
         // first load. The other screen's switch to imperial must not change its meaning: read as
         // Fahrenheit it would be stored as about -6.7.
         EXPECT_EQ(c.simulation.temperature_c, 20);
       }},
      {"one replay field here, another there", SaveTarget::global(),
       [](SettingsForm& f) { f.replay.keep_shots = "30"; },
       [](BrivaneConfig& c) { c.replay.post_roll_s = 2.5; },
       [](const BrivaneConfig& c) {
         // One section with three sources: 30 from this screen, 2.5 from the other one, and 3.25
         // from the file, which neither touched. Posting this screen's section whole would lose
         // the 2.5.
         EXPECT_EQ(c.replay.keep_shots, 30u);
         EXPECT_EQ(c.replay.post_roll_s, 2.5);
         EXPECT_EQ(c.replay.pre_roll_s, 3.25);
       }},
      {"one card field here, another of that card there", SaveTarget::actor("mevo.0"),
       [](SettingsForm& f) {
         auto& e = f.entries[f.position("mevo.0").value()];
         e.device()->name = "Range radar";
         e.set_edited(true);
       },
       [](BrivaneConfig& c) { c.mevo.at("0").launch_only_spin = 250; },
       [](const BrivaneConfig& c) {
         EXPECT_EQ(c.mevo.at("0").name, "Range radar");
         // The card was first loaded with a spin of 120. Posting the card as it stood then, with
         // only the new name, would put 120 back over the other screen's 250.
         EXPECT_EQ(c.mevo.at("0").launch_only_spin, 250);
       }},
      {"one camera field here, another of that camera there", SaveTarget::actor("camera.0"),
       [](SettingsForm& f) {
         auto& e = f.entries[f.position("camera.0").value()];
         e.device()->camera.rotation_deg = 180;
         e.set_edited(true);
       },
       [](BrivaneConfig& c) { c.camera.at("0").name = "Net cam"; },
       [](const BrivaneConfig& c) {
         EXPECT_EQ(c.camera.at("0").rotation_deg, 180);
         EXPECT_EQ(c.camera.at("0").name, "Net cam");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto hub = every_kind();
    SettingsForm form;
    form.load_from(over_the_wire(hub));
    c.mine(form);
    // The flag has to be up before the second load_from, so that the reload treats the general
    // texts as a draft to keep. The golfer and card cases raise their own flags in their edits.
    if (c.target == SaveTarget::global()) form.general_dirty = true;
    auto other = hub;
    c.theirs(other);
    form.load_from(over_the_wire(other));  // the refetch after the other screen's save
    const auto posted = form.begin_save(c.target);
    c.posted(posted);
    // A card target may change this very map, as the mevo.0 cases do, so the comparison with the
    // other screen's cards is left to the remaining targets.
    if (c.target.kind != SaveTarget::Kind::Actor) {
      EXPECT_EQ(posted.mevo, other.mevo);
    }
    // The hub stores the post: the form is clean and shows it.
    form.finish_save(std::optional<std::string>{});
    form.load_from(over_the_wire(posted));
    EXPECT_FALSE(form.unsaved());
  }
}

TEST(SettingsForm, RemovingEnablingAndAddingCards) {
  const auto hub = every_kind();
  SettingsForm form;
  form.load_from(over_the_wire(hub));

  const auto posted = form.begin_save(SaveTarget::remove("pureplay.0"));
  EXPECT_TRUE(posted.pureplay.empty());
  // A removal posts the document without the card, but the form takes it off its list only when
  // the save succeeds. finish_save then returns the key of the card that went away.
  EXPECT_EQ(form.finish_save(std::optional<std::string>{}), "pureplay.0");
  EXPECT_FALSE(form.position("pureplay.0"));
  EXPECT_TRUE(form.saved()->pureplay.empty());

  // A refused removal leaves the card listed and the form unlocked; the
  // hub's error stays as long as the card does.
  form.begin_save(SaveTarget::remove("random_club.0"));
  form.finish_save(std::optional<std::string>("400 in use"));
  EXPECT_TRUE(form.position("random_club.0"));
  EXPECT_FALSE(form.locked());
  // A copy that still has the card, so the first reload must keep the error. Only the second
  // reload, after the map is cleared, shows a hub without the card, and the error about it goes.
  auto without = *form.saved();
  form.load_from(without);
  ASSERT_TRUE(form.save_failure);
  EXPECT_EQ(form.save_failure->target, SaveTarget::remove("random_club.0"));
  without.random_club.clear();
  form.load_from(without);
  EXPECT_FALSE(form.save_failure);

  // Only the card's switch changes; an unknown card posts nothing.
  EXPECT_FALSE(form.begin_enable("mevo.7", true));
  EXPECT_FALSE(form.saving());
  EXPECT_FALSE(form.enable_clash("mevo.0"));  // already on
  const auto on = form.begin_enable("mock_monitor.0", true);
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->mock_monitor.at("0").enabled);
  EXPECT_EQ(form.pending_save()->target, SaveTarget::actor("mock_monitor.0"));
  EXPECT_FALSE(form.turned_off("mock_monitor.0"));  // the document in flight counts
  form.finish_save(std::optional<std::string>{});
  EXPECT_TRUE(form.saved()->mock_monitor.at("0").enabled);

  // A new card on an address in use starts switched off; ids fill the gaps.
  const auto key = form.add_preset("openconnect_server", "Second", "127.0.0.1:9211");
  ASSERT_EQ(key, "openconnect_server.1");
  const auto& added = form.entries.back();
  EXPECT_FALSE(added.enabled());
  EXPECT_TRUE(added.edited());
  // camera.0 and camera.10 exist, so the lowest free id is 1 and not 11.
  EXPECT_EQ(form.add_preset("camera"), "camera.1");
  EXPECT_FALSE(form.add_preset("nothing"));
}

TEST(SettingsForm, ACardWhoseNewAddressClashesIsTurnedOffInThePost) {
  const auto hub = every_kind();
  SettingsForm form;
  form.load_from(over_the_wire(hub));
  const auto key = form.add_preset("mevo", "Other Mevo", "192.168.2.9:5100");
  ASSERT_TRUE(key);
  auto& mevo = *form.entries.back().device();
  // The preset's address was free, so the card starts switched on. Only the address typed
  // afterwards clashes, so the check made when the card was added cannot catch it and begin_save
  // has to look again.
  ASSERT_TRUE(mevo.enabled);
  mevo.address = "192.168.2.5:5100";  // mevo.0's
  const auto posted = form.begin_save(SaveTarget::actor(*key));
  // The new card took id 2, as mevo.0 and mevo.1 exist. It is the one that gives way; the card
  // already using the address stays on.
  EXPECT_FALSE(posted.mevo.at("2").enabled);
  EXPECT_TRUE(posted.mevo.at("0").enabled);
}

TEST(SettingsForm, QueriesReadTheSavedDocumentAndHaveDefaultsBeforeIt) {
  SettingsForm form;
  EXPECT_FALSE(form.loaded());
  EXPECT_FALSE(form.locked());
  EXPECT_TRUE(form.saved_cameras().empty());
  EXPECT_FALSE(form.saved_rotation("camera.0"));
  EXPECT_EQ(form.saved_body_tracking(), config::BodyTrackingSection{});
  EXPECT_FALSE(form.turned_off("mevo.0"));
  EXPECT_EQ(form.grades_key(std::string("brivane.0f3c")), "");
  EXPECT_EQ(form.simulation.temperature, "59");
  EXPECT_TRUE(form.general_valid());

  auto doc = every_kind();
  for (const char* id : {"b", "a", "2", "02"}) doc.camera[id].camera = id;
  doc.camera.at("0").rotation_deg = 45;  // no quarter turn: none in effect
  doc.body_tracking.min_score = 7;
  form.load_from(over_the_wire(doc));
  std::vector<std::string> keys;
  for (const auto& [key, section] : form.saved_camera_sections()) keys.push_back(key);
  // Ids that are not numbers come first in text order, then the numeric ones by value, which puts
  // 10 after 2 where text order would not. 02 and 2 have equal values and still need a fixed
  // order.
  EXPECT_EQ(keys, (std::vector<std::string>{"camera.a", "camera.b", "camera.0", "camera.02", "camera.2",
                                            "camera.10"}));
  EXPECT_EQ(form.saved_cameras().size(), 5u);  // camera.10 is off
  // Zero and empty mean different things: camera.0 exists but its 45 degrees are not in effect,
  // while an unknown camera or a card of another kind has no rotation at all.
  EXPECT_EQ(form.saved_rotation("camera.0"), 0);
  EXPECT_FALSE(form.saved_rotation("camera.9"));
  EXPECT_FALSE(form.saved_rotation("mevo.0"));
  EXPECT_EQ(form.saved_body_tracking().min_score, 0.3);
  EXPECT_TRUE(form.turned_off("camera.10"));

  const auto ann = form.grades_key(std::string("gspro.7"));
  // Either of Ann's identifiers leads to the same key. No golfer has a key apart from hers, and
  // two unknown ids do not share one. The key also follows the record's contents, so the change of
  // height below gives a new one.
  EXPECT_EQ(ann, form.grades_key(std::string("brivane.0f3c")));
  EXPECT_NE(ann, form.grades_key(std::nullopt));
  EXPECT_NE(form.grades_key(std::string("x.1")), form.grades_key(std::string("x.2")));
  doc.golfers[0].height = 180;
  form.load_from(over_the_wire(doc));
  EXPECT_NE(ann, form.grades_key(std::string("gspro.7")));

  auto tuned = form.saved_body_tracking();
  tuned.smoothing = 2;
  const auto request = form.tuning_request(tuned);
  // The request is the saved document with only body tracking replaced, and it is built without
  // begin_save.
  EXPECT_EQ(request.body_tracking, tuned);
  EXPECT_EQ(request.mevo, form.saved()->mevo);
}

TEST(SettingsForm, AFailureReadsAsTheStatusAndTheHubsMessageWithoutTheOwnKey) {
  SettingsForm form;
  BrivaneConfig doc;
  doc.webserver["0"].name = "Web";
  form.load_from(doc);
  // A message is rewritten only if it starts with a three-digit status and then a card's key. The
  // caller's own key is dropped, another known card's key becomes its name, and an unknown key
  // stays. "4000" has four digits, so that message is left as it is.
  const struct {
    const char* message;
    const char* own_key;
    const char* shown;
  } cases[] = {
      {"400 webserver.0: bind: 10.9.9.9:80 cannot be listened on", "webserver.0",
       "400 bind: 10.9.9.9:80 cannot be listened on"},
      {"400 webserver.0: bind: in use", "", "400 Web: bind: in use"},            // another card's failure: its name
      {"409 mevo.3: address: taken", "webserver.0", "409 mevo.3: address: taken"},  // no such card: as it stands
      {"504 the settings were not applied in time", "", "504 the settings were not applied in time"},
      {"500 Internal Server Error", "", "500 Internal Server Error"},  // a refusal without a body
      {"Connection refused", "webserver.0", "Connection refused"},  // no status: a transport failure
      {"4000 webserver.0: x", "webserver.0", "4000 webserver.0: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_text(c.message, c.own_key, form), c.shown) << c.message;
}

TEST(SettingsForm, IssuedGolferIdsReachThePostAndTheForms) {
  auto hub = every_kind();
  SettingsForm form;
  form.load_from(over_the_wire(hub));
  config::GolferRecord bo;
  bo.name = "Bo";
  form.golfers.forms.push_back(settings::GolferForm::make(bo, config::UnitSystem::Metric));
  form.golfers.edited = true;
  form.begin_save(SaveTarget::golfers());
  // A copy of the posted golfers serves as the hub's reply: the same order, with an id put in
  // front for the golfer who had none.
  auto reply = form.pending_save()->request->golfers;
  ASSERT_EQ(reply.size(), 2u);
  reply[1].identifiers.insert(reply[1].identifiers.begin(), "brivane.77");
  // This has to run while the save is pending. finish_save makes the pending request the saved
  // document, so the new id must be in it by then to show up in saved().
  form.keep_issued_golfer_ids(reply);
  EXPECT_EQ(form.golfers.forms[1].record.identifiers, std::vector<std::string>{"brivane.77"});
  form.finish_save(std::optional<std::string>{});
  EXPECT_TRUE(form.reload_wanted);  // fetched again as the hub stored them
  EXPECT_FALSE(form.golfers.edited);
  ASSERT_EQ(form.saved()->golfers.size(), 2u);
  EXPECT_EQ(form.saved()->golfers[1].own_id(), "brivane.77");
}

TEST(SettingsForm, ClipsAreDueForRetrackingWhenTheSavedRotationDiffers) {
  SettingsForm form;
  std::vector<records::ShotVideo> clips(3);
  clips[0].camera = "camera.0";
  clips[0].pose = true;
  clips[0].rotation = 0;
  clips[1].camera = "camera.0";
  clips[1].pose = false;
  clips[2].camera = "camera.10";
  clips[2].pose = true;
  EXPECT_TRUE(retrack_due(clips, form, "s1", {}).empty());
  form.load_from(over_the_wire(every_kind()));  // camera.0 at 90, camera.10 at 0
  // Only the first clip is due: its poses were tracked at rotation 0 and the camera is now saved
  // at 90. The second clip has the same camera but no poses. Before the load there was no saved
  // rotation to compare with, so nothing was due.
  EXPECT_EQ(retrack_due(clips, form, "s1", {}), std::vector<std::string>{"camera.0"});
  // A pair of this session and camera in the last argument takes the camera out of the result,
  // though its rotation still differs.
  EXPECT_TRUE(retrack_due(clips, form, "s1", {{"s1", "camera.0"}}).empty());
}

}  // namespace
}  // namespace brivane::ui::testing
