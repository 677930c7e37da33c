// The Settings tab as the page frame draws it: the navigation, the selected
// entry's page, device cards with their status and telemetry, the add menus
// and the conflicts of other programs on the bus.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <imgui_internal.h>

#include "brivane/config/camera.hpp"
#include "brivane/config/devices.hpp"
#include "brivane/config/root.hpp"
#include "brivane/dashboard/dialogs.hpp"
#include "brivane/dashboard/pages.hpp"
#include "brivane/dashboard/settings/pages.hpp"
#include "brivane/gui/keys.hpp"
#include "brivane/ui/settings/fields.hpp"
#include "skelder/message.hpp"
#include "support/dash_fixture.hpp"

namespace brivane::dashboard {
namespace {

namespace kinds = skelder::kinds;

struct SettingsPages : testing::DashFixture {
  SettingsPages() {
    d.set_bare(false);
    app->page = ui::Page::Settings;
  }
  void show(int frames = 2) {
    draw([this] { main_page(*app); });
    d.frames(frames - 1);
  }
  void load_cards() {
    config::BrivaneConfig doc = config::BrivaneConfig::default_document();
    config::devices::MevoSection mevo;
    mevo.name = "Range Mevo";
    doc.mevo.emplace("0", mevo);
    config::CameraSection camera;
    camera.name = "Face cam";
    doc.camera.emplace("0", camera);
    load(doc);
  }
  // The navigation's row of that label.
  const gui::RecordedItem* nav(std::string_view label) const {
    for (const auto& i : d.items()) {
      if (i.label == label && i.window.find("settings_nav") != std::string::npos) return &i;
    }
    return nullptr;
  }
  bool click_nav(std::string_view label) {
    const gui::RecordedItem* row = nav(label);
    if (row == nullptr) return false;
    d.click_at(row->centre());
    return true;
  }
  // On a phone: the navigation, then that entry's page.
  void open_on_phone(std::string_view label) {
    app->narrow = true;
    d.set_display_size(ImVec2(390, 844));
    app->settings_page_open = false;
    show();
    ASSERT_TRUE(click_nav(label)) << label;
    show(4);
  }
  void announce(const std::string& from, kinds::BusActor actor) {
    auto m = skelder::message::SkpMessage::make(from, skelder::message::SkpBody(std::move(actor)));
    app->states.insert_or_assign(*m.state_key(), std::move(m));
  }
};

TEST_F(SettingsPages, TheNavigationListsTheSectionsAndAClickShowsTheCardsPage) {
  load_cards();
  show();
  for (const char* heading : {"GENERAL", "LAUNCH MONITORS", "SOFTWARE", "GOLFERS", "Global", "Simulation", "Replay",
                              "Body tracking", "Face cam"}) {
    EXPECT_TRUE(has(heading)) << heading;
  }
  // The first launch monitor is selected at first: its card is the page.
  ASSERT_TRUE(nav("Range Mevo"));
  EXPECT_TRUE(nav("Range Mevo")->selected);
  EXPECT_FLOAT_EQ(nav("Range Mevo")->rect.GetHeight(), 34);
  EXPECT_TRUE(has("TELEMETRY"));
  EXPECT_FALSE(has("remove:camera.0"));

  ASSERT_TRUE(click_nav("Face cam"));
  show();
  EXPECT_EQ(app->settings_nav.entry, "camera.0");
  EXPECT_TRUE(nav("Face cam")->selected);
  EXPECT_TRUE(has("remove:camera.0"));   // a camera can be removed
  EXPECT_FALSE(has("reconnect:camera.0"));  // but not reconnected

  // Unsaved edits freeze the navigation.
  app->form.general_dirty = true;
  show();
  ASSERT_TRUE(click_nav("Global"));
  show();
  EXPECT_EQ(app->settings_nav.entry, "camera.0");
  EXPECT_TRUE(tooltip_shows("Save or discard the Settings edits first."));
}

TEST_F(SettingsPages, ADeviceCardShowsItsStateTelemetryAndActions) {
  load_cards();
  app->cards.emplace("mevo.0", testing::card(records::ActorStatus::Connected, "Bay 3", {{"ball_speed", "142 mph"}}));
  show();
  EXPECT_TRUE(has("Bay 3"));  // the row's name, the entry not being edited
  EXPECT_TRUE(has("CONNECTED"));
  EXPECT_TRUE(has("142 mph"));
  EXPECT_TRUE(has("Mevo"));  // the type tag
  ASSERT_TRUE(has("reconnect:mevo.0"));

  ASSERT_TRUE(d.click("reconnect:mevo.0"));
  ASSERT_TRUE(d.click("reconnect:mevo.0"));  // pending: no second request
  EXPECT_EQ(http->count("POST", "/reconnect"), 1u);

  ASSERT_TRUE(d.click("Docs"));
  ASSERT_EQ(d.platform().urls.size(), 1u);
  EXPECT_TRUE(d.platform().urls[0].ends_with("/devices/flightscope.md"));

  ASSERT_TRUE(d.click("remove:mevo.0"));
  ASSERT_TRUE(app->pending_removal);
  EXPECT_EQ(app->pending_removal->key, "mevo.0");

  // A card without any reading shows the no-telemetry note instead.
  app->cards["mevo.0"] = testing::card(records::ActorStatus::Starting, "Bay 3", {{"error", "none"}});
  show();
  EXPECT_TRUE(has("CONNECTING"));
  EXPECT_FALSE(has("none"));
}

// Each header's controls are placed from its right end leftwards: the
// guide link, then the card's own controls in their order.
TEST_F(SettingsPages, HeaderControlsRunFromTheRightEnd) {
  auto x = [this](std::string_view label) { return item(label).rect.Min.x; };
  load_cards();
  app->cards.emplace("mevo.0", testing::card(records::ActorStatus::Connected, "Bay 3"));
  show();
  EXPECT_LT(x("CONNECTED"), x("reconnect:mevo.0"));
  EXPECT_LT(x("reconnect:mevo.0"), x("remove:mevo.0"));
  EXPECT_LT(x("remove:mevo.0"), x("Docs"));
  // All on the row's middle line, the title's.
  for (const char* label : {"CONNECTED", "reconnect:mevo.0", "remove:mevo.0", "Docs", "Mevo##type_tag"})
    EXPECT_NEAR(item(label).rect.GetCenter().y, item("Bay 3##card_title").rect.GetCenter().y, 0.5f) << label;

  // An edited card: Save, Cancel, then the badge.
  ASSERT_TRUE(d.click("##card_name"));
  d.text("+");
  show();
  EXPECT_LT(x("CONNECTED"), x("Cancel"));
  EXPECT_LT(x("Cancel"), x("Save"));
  EXPECT_LT(x("Save"), x("Docs"));
  ASSERT_TRUE(d.click("Cancel"));
  show();

  // The Global card: Save, Cancel, then "API Docs".
  app->form.general_dirty = true;
  app->form.edited_cards.global = true;
  settings::select(*app, ui::SettingsSection::General, ui::SettingsItem::of(ui::SettingsItem::Kind::Global));
  show();
  EXPECT_LT(x("API Docs"), x("Cancel"));
  EXPECT_LT(x("Cancel"), x("Save"));
  app->form.cancel_general();

  // The golfer card: the remove icon, then Save and Cancel.
  app->form.golfers.add();
  settings::select(*app, ui::SettingsSection::Golfers, ui::SettingsItem::golfer_item(0));
  show();
  EXPECT_LT(x("Cancel"), x("Save"));
  EXPECT_LT(x("Save"), x("golfer_remove"));
}

TEST_F(SettingsPages, ARefusedRemovalLeavesTheCardListedWithTheHubsError) {
  load_cards();
  draw([this] {
    removal_dialog(*app);
    main_page(*app);
  });
  d.frames(2);  // the header lays its trailing controls out
  ASSERT_TRUE(d.click("remove:mevo.0"));
  d.frames(2);
  ASSERT_TRUE(d.click("Remove"));  // the dialog's confirmation
  d.frame();
  ASSERT_EQ(http->count("POST", "/api/settings"), 1u);
  EXPECT_TRUE(http->requests.back().url.ends_with("/api/settings?scope=mevo.0"));
  app->form.finish_save(std::optional<std::string>("409 mevo.0: in use"));  // the hub's answer
  d.frames(2);
  ASSERT_TRUE(nav("Range Mevo"));
  EXPECT_TRUE(nav("Range Mevo")->enabled);
  EXPECT_TRUE(item("add##add_heading1").enabled);
  EXPECT_TRUE(has("Save failed: 409 in use"));  // the status and the hub's words, not the card's key
  EXPECT_TRUE(item("remove:mevo.0").enabled);
}

// A refused save's line under the page's header: "Save failed: ", the
// status and the hub's error text, whole and wrapped however long; a
// refusal without a body gives the status's own text.
TEST_F(SettingsPages, ASaveFailureShowsTheStatusAndTheHubsWholeText) {
  load_cards();
  show();
  ASSERT_TRUE(click_nav("Global"));
  std::string words;
  for (int i = 0; words.size() < 200; ++i) words += "word" + std::to_string(i) + " ";
  words += "last";
  const struct {
    ui::net::HttpResponse reply;
    std::string first_line;
  } cases[] = {
      {{500, "Internal Server Error", {}, R"({"error":"disk full"})"}, "Save failed: 500 disk full"},
      {{500, "Internal Server Error", {}, ""}, "Save failed: 500 Internal Server Error"},
      {{400, "Bad Request", {}, R"({"error":")" + words + R"("})"}, "Save failed: 400 word0 "},
  };
  for (const auto& c : cases) {
    app->form.begin_save_with(ui::SaveTarget::global(), *app->form.saved());
    app->form.finish_save(ui::net::save_reply(c.reply).error());
    show();
    const auto& texts = d.texts();
    const auto first = std::ranges::find_if(texts, [](const gui::RecordedText& t) { return t.text.starts_with("Save failed"); });
    ASSERT_NE(first, texts.end()) << c.first_line;
    EXPECT_TRUE(first->text.starts_with(c.first_line)) << first->text;
    if (c.reply.status == 400) {
      // Whole, to its last word, wrapped over lines.
      std::string joined = first->text;
      std::ranges::replace(joined, '\n', ' ');
      EXPECT_EQ(joined, "Save failed: 400 " + words);
      EXPECT_NE(first->text.find('\n'), std::string::npos) << first->text;
    }
  }
}

TEST_F(SettingsPages, AddingALaunchMonitorSelectsItsNewCardAndLocksTheNavigation) {
  load_cards();
  show();
  EXPECT_TRUE(has("add##add_heading3"));   // software
  EXPECT_FALSE(has("add##add_heading2"));  // cameras are not supported: no add button
  ASSERT_TRUE(d.hover("add##add_heading1"));
  EXPECT_TRUE(tooltip_shows("Add a launch monitor"));
  ASSERT_TRUE(d.click("add##add_heading1"));
  show();
  ASSERT_TRUE(has("Open Connect Server"));
  ASSERT_TRUE(d.click("R10"));
  show();
  ASSERT_TRUE(app->settings_nav.entry);
  EXPECT_EQ(*app->settings_nav.entry, "r10.0");
  EXPECT_TRUE(app->form.locked());
  EXPECT_FALSE(item("add##add_heading1").enabled);  // no further adds until saved or cancelled
  EXPECT_TRUE(has("Garmin R10"));
  EXPECT_TRUE(has("Save or cancel your changes"));
  // The new card's Cancel takes it away again.
  ASSERT_TRUE(d.click("Cancel"));
  show();
  EXPECT_FALSE(app->form.locked());
  EXPECT_FALSE(app->form.position("r10.0"));
}

using AddDeviceMenu = testing::DashFixture;

TEST_F(AddDeviceMenu, ListsItsGroupAndAClickChoosesThePreset) {
  struct Case {
    int group;
    bool trackball;
    std::vector<std::string> labels;
  } cases[] = {
      {2, false, {"Camera"}},
      {1, false, {"Mevo", "R10", "Square Golf Omni", "ExPutt", "Open Connect Server"}},
      {1, true, {"Mevo", "R10", "Square Golf Omni", "ExPutt", "Trackball", "Open Connect Server"}},
      {7, true, {}},
  };
  for (const auto& c : cases) {
    const ui::AddPreset* chosen = nullptr;
    draw([&] { settings::add_device_menu(c.group, c.trackball, chosen); });
    std::vector<std::string> shown;
    for (const auto& i : d.items())
      if (!i.label.empty()) shown.push_back(i.label);
    EXPECT_EQ(shown, c.labels) << c.group;
    if (!c.labels.empty()) {
      d.click(c.labels.back());
      ASSERT_NE(chosen, nullptr);
      EXPECT_EQ(chosen->label, c.labels.back());
    }
  }
}

TEST_F(SettingsPages, OnAPhoneTheAddMenuHasTallRowsAndLeavesTheScreensEdges) {
  load_cards();
  app->narrow = true;
  d.set_display_size({200, 800});
  show();
  ASSERT_TRUE(d.click("add##add_heading1"));
  show();
  ASSERT_TRUE(has("Open Connect Server"));
  const gui::RecordedItem& entry = item("Open Connect Server");
  EXPECT_FLOAT_EQ(entry.rect.GetHeight(), 44);
  const ImGuiWindow* menu = ImGui::FindWindowByName(entry.window.c_str());
  ASSERT_NE(menu, nullptr);
  EXPECT_LE(menu->Size.x, 200 - 46);
}

TEST_F(SettingsPages, GolferIdConflictsShowOnTheRemoteAndTheOwnCard) {
  load_cards();
  announce("sim.gspro", kinds::BusActor::make("GSPro", 2).with_role("game").with_namespace("gspro"));
  announce("brivane.mevo", kinds::BusActor::make("Range Mevo", 2).with_role("launch_monitor").with_namespace("gspro"));
  app->actor_cards["brivane.mevo"] = "mevo.0";
  app->cards.emplace("mevo.0", testing::card(records::ActorStatus::Connected, "Range Mevo"));
  app->reconnects.errors["mevo.0"] = "refused";
  show();
  // The own card's error row holds its reconnect error and its conflict.
  EXPECT_TRUE(has("refused; Another program also issues \"gspro\" golfer ids: GSPro"));

  // The other program is a read-only card of the software section.
  ASSERT_TRUE(click_nav("GSPro"));
  show();
  EXPECT_EQ(app->settings_nav.entry, "remote:sim.gspro");
  EXPECT_TRUE(has("Another program also issues \"gspro\" golfer ids: Range Mevo"));
  EXPECT_TRUE(has("CONNECTED"));
  EXPECT_FALSE(has("reconnect:remote:sim.gspro"));
  EXPECT_FALSE(has("TELEMETRY"));  // no entry: no captions
}

TEST_F(SettingsPages, AnEditedCardSavesItsOwnScopeAndItsSwitchWaitsForTheEdit) {
  load_cards();
  show();
  ASSERT_TRUE(has("##settings_header_switch"));
  EXPECT_TRUE(item("##settings_header_switch").enabled);
  ASSERT_TRUE(d.click("##card_name"));
  d.text("+");
  show();
  // The header lays its new trailing controls out again (a discarded frame).
  show();
  ASSERT_TRUE(app->form.locked());
  EXPECT_TRUE(has("Range Mevo+"));  // an edited entry is titled with its own name
  EXPECT_FALSE(item("##settings_header_switch").enabled);
  EXPECT_FALSE(has("reconnect:mevo.0"));  // Save and Cancel instead of the icons
  ASSERT_TRUE(d.click("Save"));
  show();
  EXPECT_TRUE(app->form.saving());
  EXPECT_TRUE(has("settings-save-spinner"));
  ASSERT_FALSE(http->requests.empty());
  EXPECT_EQ(http->requests.back().method, "POST");
  EXPECT_TRUE(http->requests.back().url.ends_with("/api/settings?scope=mevo.0"));
}

// Save and Cancel coming with an edit move no field: the next tap lands
// where it was aimed.
TEST_F(SettingsPages, AnEditMovesNoFieldOfItsCard) {
  load_cards();
  show();
  ASSERT_TRUE(has("##card_name"));
  const ImRect before = item("##card_name").rect;
  ASSERT_TRUE(d.click("##card_name"));
  d.text("+");
  show();
  show();
  ASSERT_TRUE(app->form.locked());
  ASSERT_TRUE(has("Save or cancel your changes"));
  EXPECT_EQ(item("##card_name").rect.Min.y, before.Min.y);
}

// Every character typed into a card's name is saved as it was typed,
// beyond the 16-bit plane too (emoji with their modifiers and joiners, CJK),
// and a stored name keeps them when it is edited again.
struct NameCase {
  const char* stored;
  const char* typed;  // over the whole name; none: "!" at its end
  const char* saved;
};
class CardNames : public SettingsPages, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CardNames, ACardsNameKeepsEveryCharacterTypedOrStored) {
  config::BrivaneConfig doc = config::BrivaneConfig::default_document();
  config::devices::MevoSection mevo;
  mevo.name = GetParam().stored;
  doc.mevo.emplace("0", mevo);
  load(doc);
  show();
  if (GetParam().typed != nullptr) {
    type("##card_name", GetParam().typed);
  } else {
    ASSERT_TRUE(d.click("##card_name"));
    d.press_key(gui::keys::kEnd);
    d.text("!");
    d.frames(2);
  }
  show();
  EXPECT_TRUE(has(GetParam().saved));  // the card's title, as edited
  ASSERT_TRUE(d.click("Save"));
  show();
  ASSERT_FALSE(http->requests.empty());
  const std::string& body = http->requests.back().body;
  EXPECT_NE(body.find(std::string("\"") + GetParam().saved + "\""), std::string::npos) << body;
}

INSTANTIATE_TEST_SUITE_P(
    Names, CardNames,
    ::testing::Values(NameCase{"Mock", "\u26F3\U0001F3CC\uFE0F\u200D\u2640\uFE0F Ana",
                               "\u26F3\U0001F3CC\uFE0F\u200D\u2640\uFE0F Ana"},
                      NameCase{"Mock", "Bo \U0001F44D\U0001F3FD", "Bo \U0001F44D\U0001F3FD"},
                      NameCase{"Mock", "\U0002000B Ana", "\U0002000B Ana"},
                      NameCase{"Bo \U0001F44D", nullptr, "Bo \U0001F44D!"},
                      NameCase{"\U0002000B\u00E9", nullptr, "\U0002000B\u00E9!"}));

// On a phone the Web Server card's header, like every card's, keeps the
// room of Save and Cancel: an edit of its Name moves none of its fields.
TEST_F(SettingsPages, AnEditOfTheWebServerCardMovesNoFieldOnAPhone) {
  load_cards();
  open_on_phone("Web Server");
  ASSERT_TRUE(has("##card_name"));
  ASSERT_TRUE(has("Bind Address:"));
  const float name = item("##card_name").rect.Min.y;
  const float bind = item("Bind Address:").rect.Min.y;
  ASSERT_TRUE(d.click("##card_name"));
  d.text("+");
  show(4);
  ASSERT_TRUE(has("Cancel"));
  EXPECT_EQ(item("##card_name").rect.Min.y, name);
  EXPECT_EQ(item("Bind Address:").rect.Min.y, bind);
}

// A phone turned while a field is edited (its page laid out wide, and back)
// keeps the field edited: what is typed next goes into it.
TEST_F(SettingsPages, ATurnKeepsTheFieldEdited) {
  load_cards();
  open_on_phone("Range Mevo");
  type("##card_name", "Ab");
  const ImGuiID field = GImGui->ActiveId;
  ASSERT_NE(field, 0u);
  struct Turn {
    bool narrow;
    ImVec2 size;
    const char* typed;
    const char* title;
  };
  for (const Turn& t : {Turn{false, ImVec2(844, 390), "c", "Abc"}, Turn{true, ImVec2(390, 844), "d", "Abcd"}}) {
    app->narrow = t.narrow;
    d.set_display_size(t.size);
    show(4);
    EXPECT_EQ(GImGui->ActiveId, field) << t.title;
    d.text(t.typed);
    show();
    EXPECT_TRUE(has(t.title));
  }
}

// The same for the general cards, on a phone (where their page's header
// would take a second row for Save and Cancel) and on a wide screen: no
// field moves, nor the header's controls beside Save and Cancel.
TEST_F(SettingsPages, AnEditOfAGeneralCardMovesNoFieldOnAPhoneOrAWideScreen) {
  using ui::settings::GeneralCard;
  struct Case {
    const char* entry;
    GeneralCard card;
    const char* field;
  };
  const Case cases[] = {{"Global", GeneralCard::Global, "Units:"},
                        {"Simulation", GeneralCard::Simulation, "Simulation:"},
                        {"Replay", GeneralCard::Replay, "Keep clips:"},
                        {"Body tracking", GeneralCard::BodyTracking, "Mode:"}};
  load_cards();
  for (const bool phone : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.entry) + (phone ? " on a phone" : " on a wide screen"));
      app->narrow = phone;
      d.set_display_size(phone ? ImVec2(390, 844) : ImVec2(1024, 768));
      app->settings_page_open = false;
      show();
      ASSERT_TRUE(click_nav(c.entry));
      show(4);
      ASSERT_TRUE(has(c.field));
      const float before = item(c.field).rect.Min.y;
      const std::optional<ImVec2> docs = has("API Docs") ? std::optional(item("API Docs").rect.Min) : std::nullopt;
      ui::settings::mark_general(app->form, c.card);
      show(4);
      ASSERT_TRUE(has("Cancel"));
      EXPECT_EQ(item(c.field).rect.Min.y, before);
      if (docs) {
        EXPECT_EQ(item("API Docs").rect.Min.x, docs->x);
        EXPECT_EQ(item("API Docs").rect.Min.y, docs->y);
      }
      app->form.cancel_general();
    }
  }
}

TEST_F(SettingsPages, TheSwitchTurnsACardOffThroughItsOwnScope) {
  load_cards();
  show();
  ASSERT_TRUE(d.click("##settings_header_switch"));
  show();
  ASSERT_FALSE(http->requests.empty());
  EXPECT_TRUE(http->requests.back().url.ends_with("/api/settings?scope=mevo.0"));
  EXPECT_TRUE(app->form.turned_off("mevo.0"));
  EXPECT_TRUE(has("DISABLED"));
}

TEST_F(SettingsPages, AConnectedCameraCardAsksForItsLivePicture) {
  load_cards();
  app->settings_nav.selected = 3;
  app->settings_nav.entry = "camera.0";
  app->cards.emplace("camera.0", testing::card(records::ActorStatus::Starting, "Face cam"));
  show();
  EXPECT_FALSE(app->live_asked.contains("camera.0"));
  app->cards["camera.0"] = testing::card(records::ActorStatus::Connected, "Face cam");
  show();
  EXPECT_TRUE(app->live_asked.contains("camera.0"));
}

TEST_F(SettingsPages, ACameraViewWithoutAPictureYetIsNoLivePicture) {
  load_cards();
  app->settings_nav.selected = 3;
  app->settings_nav.entry = "camera.0";
  app->cards.emplace("camera.0", testing::card(records::ActorStatus::Connected, "Face cam", {{"error", "none"}}));
  app->live_views["camera.0"];  // asked for, no frame come yet
  show();
  EXPECT_TRUE(has("##connected"));  // the no-telemetry mark
  d.platform().repaints.clear();
  d.frame();
  EXPECT_NE(std::ranges::find(d.platform().repaints, std::chrono::milliseconds(100)), d.platform().repaints.end());
}

TEST_F(SettingsPages, ThePhoneLayoutShowsThePageAloneWithItsBackControl) {
  load_cards();
  app->narrow = true;
  d.set_display_size({390, 800});
  show();
  ASSERT_TRUE(nav("Face cam"));
  EXPECT_FLOAT_EQ(nav("Face cam")->rect.GetHeight(), 44);  // rows for fingers
  EXPECT_FALSE(has("TELEMETRY"));
  ASSERT_TRUE(click_nav("Face cam"));
  show();
  EXPECT_TRUE(app->settings_page_open);
  EXPECT_FALSE(nav("Face cam"));
  ASSERT_TRUE(has("back##settings"));
  ASSERT_TRUE(d.click("back##settings"));
  show();
  EXPECT_FALSE(app->settings_page_open);
  EXPECT_TRUE(nav("Face cam"));
}

}  // namespace
}  // namespace brivane::dashboard
