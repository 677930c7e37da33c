// Address keys, collisions, the id order, the address table of the settings,
// clashes and switching cards; the keys checked against Python's ipaddress.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "brivane/address.hpp"
#include "brivane/loose.hpp"
#include "brivane/testing/python.hpp"
#include "skelder/json.hpp"

namespace {

using namespace brivane::records;
using brivane::testing::run_python;

// Two spellings of one address must share a key. The rows fit these steps: trim the white space,
// replace a host of localhost, rewrite a valid socket address in its canonical form, and otherwise
// lower the ASCII letters. Text that fails the address step, such as one with port 65536, goes to
// the last step.
TEST(AddrKey, Normalises) {
  struct Case {
    std::string address;
    std::string key;
  };
  const Case cases[] = {
      // localhost: only the whole part before the last colon, any case.
      {"  LocalHost:921\t", "127.0.0.1:921"},
      {"localhost", "localhost"},
      {"LOCALHOST", "localhost"},
      {"my.localhost:5", "my.localhost:5"},
      {"localhost:x", "127.0.0.1:x"},
      {"localhost:", "127.0.0.1:"},
      {"localhost:1:2", "localhost:1:2"},
      {"localhost :80", "localhost :80"},
      // IPv4.
      {"10.0.0.1:0080", "10.0.0.1:80"},
      {"010.0.0.1:80", "010.0.0.1:80"},
      {"10.0.0.1:65536", "10.0.0.1:65536"},
      {"10.0.0.1", "10.0.0.1"},
      // IPv4-mapped IPv6 becomes IPv4, its scope dropped.
      {"[::ffff:10.0.0.5]:80", "10.0.0.5:80"},
      {"[::FFFF:a00:5]:80", "10.0.0.5:80"},
      {"[0:0:0:0:0:ffff:10.0.0.5%3]:80", "10.0.0.5:80"},
      // RFC 5952: lower case, no leading zeros, the longest zero run (the
      // first of equal runs), never one lone zero group, no dotted tail.
      {"[2001:0DB8:0000:0000:0000:0000:0000:0001]:1", "[2001:db8::1]:1"},
      {"[2001:db8:0:0:1:0:0:1]:1", "[2001:db8::1:0:0:1]:1"},
      {"[2001:0:0:1:0:0:0:1]:1", "[2001:0:0:1::1]:1"},
      {"[2001:db8::1:1:1:1:1]:1", "[2001:db8:0:1:1:1:1:1]:1"},
      {"[0:0:0:0:0:0:0:0]:9", "[::]:9"},
      {"[::1.2.3.4]:5", "[::102:304]:5"},
      {"[1:2:3:4:5:6:7::]:5", "[1:2:3:4:5:6:7:0]:5"},
      {"[fe80::1%0]:7", "[fe80::1]:7"},
      {"[fe80::1%0003]:7", "[fe80::1%3]:7"},
      {"[FE80::A%4294967295]:7", "[fe80::a%4294967295]:7"},
      // No socket address: ASCII letters lowered, nothing else changed.
      {"Mevo-AB12.Local:5100", "mevo-ab12.local:5100"},
      {"[FE80::1%eth0]:7", "[fe80::1%eth0]:7"},
      {"[fe80::1%4294967296]:7", "[fe80::1%4294967296]:7"},
      {"[::1]", "[::1]"},
      {"::1:80", "::1:80"},
      {"AA:BB:CC:DD:EE:FF", "aa:bb:cc:dd:ee:ff"},
      {"\u00c4B\u00c9:1", "\u00c4b\u00c9:1"},
      {"\u00a0 COM3 \u3000", "com3"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(address_key(c.address), c.key) << '"' << c.address << '"';
}

// An empty text means that the kind has no default, and an unknown kind gives the same. The last
// row, `Mevo`, shows that kinds are matched with their case.
TEST(AddrKey, DefaultsAndNames) {
  const std::vector<std::pair<std::string, std::string>> defaults = {
      {"mevo", "192.168.2.1:5100"},      {"square", ""},
      {"exputt", ""},                    {"trackball", "the only trackball or mouse"},
      {"openconnect_server", "0.0.0.0:921"}, {"openconnect_client", "127.0.0.1:921"},
      {"pureplay", "127.0.0.1:9760"},    {"pureplay_accessory", "127.0.0.1:9770"},
      {"r10", ""},                       {"mock_monitor", ""},
      {"random_club", ""},               {"camera", ""},
      {"webserver", ""},                 {"Mevo", ""},
  };
  for (const auto& [kind, address] : defaults) EXPECT_EQ(default_address(kind), address) << kind;
}

// The message uses the kind and the address; the two card keys do not appear in it. The article
// follows the displayed name: `openconnect_server` reads as Open Connect Server and so takes An.
TEST(AddrClash, Messages) {
  struct Case {
    std::string kind;
    std::string message;
  };
  const Case cases[] = {
      {"mevo", "A Mevo card already uses X"},
      {"r10", "A R10 card already uses X"},
      {"square", "A Square Golf Omni card already uses X"},
      {"exputt", "An ExPutt card already uses X"},
      {"trackball", "A Trackball card already uses X"},
      {"mock_monitor", "A Mock card already uses X"},
      {"openconnect_server", "An Open Connect Server card already uses X"},
      {"openconnect_client", "An Open Connect card already uses X"},
      {"pureplay", "A Pureplay Connect card already uses X"},
      {"pureplay_accessory", "A Pureplay Accessory card already uses X"},
      {"random_club", "A Random Club card already uses X"},
      {"camera", "A Camera card already uses X"},
      // Unknown kinds go by their own text; only capital vowels take "An".
      {"Unicorn", "An Unicorn card already uses X"},
      {"imaginary", "A imaginary card already uses X"},
      {"", "A  card already uses X"},
  };
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  for (const auto& c : cases) EXPECT_EQ((AddressClash{"k.1", "k.0", c.kind, "X"}.message()), c.message) << c.kind;
  EXPECT_EQ((AddressClash{"openconnect_client.1", "openconnect_client.0", "openconnect_client", "127.0.0.1:921"}.message()),
            "An Open Connect card already uses 127.0.0.1:921");
}

TEST(AddrCollide, ByKindAndAddress) {
  struct Case {
    std::string kind;
    std::string a;
    std::string b;
    bool collide;
  };
  const Case cases[] = {
      {"openconnect_server", "0.0.0.0:921", "127.0.0.1:921", true},
      {"openconnect_server", "127.0.0.1:921", "0.0.0.0:921", true},
      {"openconnect_server", "[::]:921", "10.0.0.1:921", true},
      {"openconnect_server", "[::1]:921", "0.0.0.0:921", true},
      {"openconnect_server", "127.0.0.1:921", "192.168.1.5:921", false},
      {"openconnect_server", "0.0.0.0:921", "0.0.0.0:922", false},
      {"openconnect_server", "[::1]:921", "127.0.0.1:921", false},
      {"openconnect_server", "[::ffff:127.0.0.1]:921", "127.0.0.1:921", true},
      {"openconnect_server", "localhost:921", "127.0.0.1:921", true},
      {"openconnect_server", "[fe80::1%1]:921", "[fe80::1%2]:921", true},
      {"openconnect_server", "[::]:921", "[::]:0921", true},
      {"openconnect_server", "host:921", "HOST:921", true},
      {"openconnect_server", "host:921", "0.0.0.0:921", false},
      {"openconnect_client", "localhost:921", "127.0.0.1:921", true},
      {"openconnect_client", "0.0.0.0:921", "127.0.0.1:921", false},
      {"openconnect_client", "[::]:921", "[0::0]:921", true},
      {"openconnect_client", "[fe80::1%1]:921", "[fe80::1%2]:921", false},
      {"mevo", "Mevo-AB12.local:5100", " mevo-ab12.LOCAL:5100 ", true},
      {"mevo", "192.168.2.1:5100", "192.168.2.1:5101", false},
      {"trackball", "the only trackball or mouse", "The Only Trackball Or Mouse", true},
      {"trackball", "/dev/input/event3", "/dev/input/event4", false},
  };
  for (const auto& c : cases) EXPECT_EQ(addresses_collide(c.kind, c.a, c.b), c.collide) << c.kind << " " << c.a << " " << c.b;
}

// An id made of digits, with at most one plus in front, is a number if it fits in 64 bits. Numbers
// compare by value and come before texts, and texts compare by bytes. So `-1` and the empty id are
// texts and sort after `0`.
TEST(AddrOrder, Examples) {
  struct Case {
    std::string a;
    std::string b;
    std::weak_ordering order;
  };
  using W = std::weak_ordering;
  const Case cases[] = {
      {"2", "10", W::less},
      {"10", "a", W::less},
      {"01", "1", W::equivalent},
      {"+1", "1", W::equivalent},
      {"18446744073709551615", "9", W::greater},
      {"18446744073709551616", "9", W::greater},  // too big: a text, after every number
      {"18446744073709551616", "2", W::greater},
      {"1a", "2", W::greater},  // a number always comes before a text
      {"-1", "0", W::greater},
      {"", "0", W::greater},
      {"", "a", W::less},
      {"+", "++1", W::less},
      {"a", "ab", W::less},
      {"b", "ab", W::greater},
      {"Z", "a", W::less},
      {"a", "\xc3\xa9", W::less},  // bytes compare unsigned
  };
  for (const auto& c : cases) {
    EXPECT_EQ(index_order(c.a, c.b), c.order) << c.a << " " << c.b;
    // `0 <=> order` turns an ordering round: less becomes greater and equivalent stays. Each row
    // is thus checked in both directions.
    EXPECT_EQ(index_order(c.b, c.a), 0 <=> c.order) << c.b << " " << c.a;
  }
}

// Sorting and sorted containers rely on these laws, and `std::sort` has undefined behaviour
// without them. The ids mix signs, leading zeros, digits followed by letters and values round the
// 64-bit limit, where numbers and texts meet.
TEST(AddrOrder, IsAStrictWeakOrdering) {
  std::vector<std::string> ids = {"",   "+",   "-",   "++1", "+0",  "+1",  "-1",  "0",   "00",  "01",   "1",
                                  "1a", "1.5", "10",  "2",   "2a",  "9",   "9a",  "10a", "a",   "a0",   "A",
                                  " 1", "1 ",  "\xc3\xa9", "\xff", "18446744073709551615", "018446744073709551615",
                                  "18446744073709551616", "99999999999999999999"};
  // 7919 % 101 is 41, so these run 0, 41, 82, 22, 63 and so on: unsorted numbers below 101. `0`
  // and `9` repeat ids from the list, so equal texts at different places are compared too.
  for (int i = 0; i < 16; ++i) ids.push_back(std::to_string(i * 7919 % 101));
  const auto less = [](const std::string& a, const std::string& b) { return index_order(a, b) < 0; };
  // Equivalent means that neither is less, which is how sorted containers judge it; `1`, `+1` and
  // `01` form such a group.
  const auto equiv = [&](const std::string& a, const std::string& b) { return !less(a, b) && !less(b, a); };
  for (const auto& a : ids) {
    EXPECT_FALSE(less(a, a)) << a;
    for (const auto& b : ids) {
      EXPECT_FALSE(less(a, b) && less(b, a)) << a << " " << b;
      // IndexLess is total: equal texts are the only ties.
      EXPECT_EQ(IndexLess{}(a, b) || IndexLess{}(b, a), a != b) << a << " " << b;
      // Triples can show a circle that pairs cannot. With numbers by value but mixed pairs by
      // bytes, `2` < `10`, `10` < `1a` and `1a` < `2` would all hold; placing numbers before texts
      // prevents that.
      for (const auto& c : ids) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c)) << a << " " << b << " " << c;
        }
        if (equiv(a, b) && equiv(b, c)) {
          EXPECT_TRUE(equiv(a, c)) << a << " " << b << " " << c;
        }
        if (IndexLess{}(a, b) && IndexLess{}(b, c)) {
          EXPECT_TRUE(IndexLess{}(a, c)) << a << " " << b << " " << c;
        }
      }
    }
  }
}

// --- The address table over settings ------------------------------------------

// A section with an address field (a missing one means the default).
struct Section {
  std::optional<std::string> address;
  bool enabled = true;
  // A friend defined inside the class is found through the type of its argument, so the address
  // templates can call `card_address` on a type from this unnamed namespace.
  friend std::optional<std::string> card_address(const Section& s) { return s.address; }
};

// A trackball section: its device text, trimmed, none when blank.
struct Trackball {
  std::string device;
  bool enabled = true;
  friend std::optional<std::string> card_address(const Trackball& s) {
    const auto t = trim_white(s.device);
    // A blank device gives no address, so the card takes the default text of its kind; two blank
    // sections therefore meet at one address.
    return t.empty() ? std::nullopt : std::optional<std::string>(t);
  }
};

// A section of a kind without address cards.
struct Plain {
  // There is no `card_address` for this type, so its kinds take part in switching by key but not
  // in the address table.
  bool enabled = true;
};

// The settings root's per-kind maps, as the address rules reach them.
struct Settings {
  using Map = std::map<std::string, Section>;
  std::map<std::string, Plain> webserver;
  // The map keeps its ids in byte order, with `10` before `2`. The tests below expect `2` first,
  // so the order of the table cannot be left to the map.
  Map mevo;
  std::map<std::string, Plain> r10;
  Map square;
  Map exputt;
  std::map<std::string, Trackball> trackball;
  std::map<std::string, Plain> mock_monitor;
  Map openconnect_server;
  Map openconnect_client;
  Map pureplay;
  Map pureplay_accessory;
  std::map<std::string, Plain> random_club;
  std::map<std::string, Plain> camera;
};

// Without an argument the address is left to the default of the kind the section is stored under.
Section on(std::optional<std::string> address = std::nullopt) { return Section{std::move(address), true}; }
Section off(std::optional<std::string> address = std::nullopt) { return Section{std::move(address), false}; }

std::string shown(const std::vector<Card>& cards) {
  // Each entry ends with a bar, so one comparison of strings checks the entries, their number and
  // their order; an empty list gives an empty string.
  std::string out;
  for (const auto& c : cards) out += c.key + "=" + c.address + (c.enabled ? "" : " (off)") + "|";
  return out;
}

std::string shown(const std::vector<AddressClash>& clashes) {
  // The card that gives way, or was asked about, stands before `>`, and the one it runs into
  // stands after it.
  std::string out;
  for (const auto& c : clashes) out += c.card + ">" + c.other + "@" + c.address + "|";
  return out;
}

// The ids `+1`, `2`, `10` and `a` must come out by value with the text last. The kinds held as
// Plain give no cards, although three of them have a section here.
TEST(AddrTable, CardsInKindAndIdOrder) {
  Settings s;
  s.webserver["0"] = {};
  s.r10["0"] = {};
  s.camera["0"] = {};
  s.mevo["10"] = on();
  s.mevo["2"] = on(" 10.0.0.2:5100 ");
  // Text made of white space counts as no address, as does the wide space U+3000 in the next
  // section, so both cards show the default.
  s.mevo["a"] = off("  ");
  s.mevo["+1"] = on("\u3000");
  // This kind has no default, so a section without an address is left out of the table; `exputt.0`
  // below drops out in the same way.
  s.square["0"] = on();
  s.square["1"] = on("AA:BB");
  s.exputt["0"] = on("");
  s.trackball["0"] = {" \t", true};
  s.trackball["1"] = {" /dev/input/event3 ", false};
  s.openconnect_server["0"] = on();
  s.openconnect_client["0"] = on();
  s.pureplay["0"] = on();
  s.pureplay_accessory["0"] = on();
  // Addresses are trimmed but otherwise shown as written: `AA:BB` keeps its capitals, although its
  // key would be in lower case.
  EXPECT_EQ(shown(address_cards(s)),
            "mevo.+1=192.168.2.1:5100|mevo.2=10.0.0.2:5100|mevo.10=192.168.2.1:5100|mevo.a=192.168.2.1:5100 (off)|"
            "square.1=AA:BB|trackball.0=the only trackball or mouse|trackball.1=/dev/input/event3 (off)|"
            "openconnect_server.0=0.0.0.0:921|openconnect_client.0=127.0.0.1:921|pureplay.0=127.0.0.1:9760|"
            "pureplay_accessory.0=127.0.0.1:9770|");
}

TEST(AddrTable, EquivalentIdsInByteOrder) {
  // Whatever order the map keeps, ids of equal value come in byte order.
  std::vector<Card> cards;
  // A vector stands in for the map so that the ids arrive unsorted. `+1`, `01` and `1` all have
  // the value 1, and their first bytes, 0x2B, 0x30 and 0x31, settle the order; `0` comes first by
  // value.
  std::vector<std::pair<std::string, Section>> sections = {{"1", on()}, {"+1", on()}, {"01", on()}, {"0", on()}};
  push_cards(cards, "pureplay", sections);
  EXPECT_EQ(shown(cards), "pureplay.0=127.0.0.1:9760|pureplay.+1=127.0.0.1:9760|pureplay.01=127.0.0.1:9760|"
                          "pureplay.1=127.0.0.1:9760|");
}

TEST(AddrTable, ClashOfOneCard) {
  Settings s;
  s.mevo["0"] = on();
  // A card that is off holds no address against others, so `mevo.0` is told about `mevo.2` and not
  // about this one. When asked about itself, it gets the first match in table order, `mevo.0`.
  s.mevo["1"] = off();
  s.mevo["2"] = on("192.168.2.1:5100 ");
  s.square["0"] = on();  // no address, no card
  s.square["1"] = on();
  s.pureplay["0"] = on("127.0.0.1:9000");
  s.pureplay_accessory["0"] = on("127.0.0.1:9000");
  s.trackball["0"] = {"", true};
  s.trackball["1"] = {"  ", true};

  struct Case {
    std::string key;
    std::string clash;  // card>other@address, or empty
  };
  // A key without a dot, an id that does not exist and a card without an address each give no
  // clash and no error.
  const Case cases[] = {
      {"mevo.0", "mevo.0>mevo.2@192.168.2.1:5100"},
      {"mevo.1", "mevo.1>mevo.0@192.168.2.1:5100"},  // asked about while off
      {"mevo.2", "mevo.2>mevo.0@192.168.2.1:5100"},
      {"mevo.9", ""},
      {"square.0", ""},
      {"square.1", ""},
      {"pureplay.0", ""},  // only cards of one kind clash
      {"trackball.1", "trackball.1>trackball.0@the only trackball or mouse"},
      {"webserver.0", ""},
      {"mevo", ""},
  };
  for (const auto& c : cases) {
    const auto clash = address_clash(s, c.key);
    // The helper ends its entry with a bar, so one is added to the expected text unless no clash
    // is expected.
    EXPECT_EQ(clash ? shown(std::vector{*clash}) : "", c.clash.empty() ? "" : c.clash + "|") << c.key;
    if (clash) {
      EXPECT_EQ(clash->kind, c.key.substr(0, c.key.find('.')));
    }
  }
}

// With no earlier settings, the first enabled card in table order keeps an address and later
// enabled ones on it are switched off. `mevo.2` is off already, so it is not listed.
TEST(AddrTable, DemoteOnLoad) {
  Settings s;
  s.mevo["0"] = on();
  s.mevo["1"] = on();
  s.mevo["10"] = on(" 192.168.2.1:5100");
  s.mevo["2"] = off();
  s.openconnect_server["0"] = on("[::]:921");
  s.openconnect_server["1"] = on("127.0.0.1:921");
  // The port differs, so the all-zero host of card 0 does not cover this card and it stays on.
  s.openconnect_server["2"] = on("127.0.0.1:922");
  s.openconnect_client["0"] = on("localhost:921");
  s.openconnect_client["1"] = on("127.0.0.1:921");
  s.pureplay["0"] = on("127.0.0.1:9000");
  s.pureplay_accessory["0"] = on("127.0.0.1:9000");

  const auto clashes = demote_clashing(s, static_cast<const Settings*>(nullptr));
  EXPECT_EQ(shown(clashes),
            "mevo.1>mevo.0@192.168.2.1:5100|mevo.10>mevo.0@192.168.2.1:5100|"
            "openconnect_server.1>openconnect_server.0@[::]:921|"
            "openconnect_client.1>openconnect_client.0@localhost:921|");
  ASSERT_FALSE(clashes.empty());
  EXPECT_EQ(clashes[0].kind, "mevo");
  EXPECT_EQ(clashes[0].message(), "A Mevo card already uses 192.168.2.1:5100");
  // The call both reports and changes, so the flags are checked apart from the returned list.
  EXPECT_TRUE(s.mevo["0"].enabled);
  EXPECT_FALSE(s.mevo["1"].enabled);
  EXPECT_FALSE(s.mevo["10"].enabled);
  EXPECT_FALSE(s.openconnect_server["1"].enabled);
  EXPECT_TRUE(s.openconnect_server["2"].enabled);
  EXPECT_FALSE(s.openconnect_client["1"].enabled);
  EXPECT_TRUE(s.pureplay_accessory["0"].enabled);
  // Nothing clashes any more.
  EXPECT_TRUE(demote_clashing(s, static_cast<const Settings*>(nullptr)).empty());
}

TEST(AddrTable, DemoteOnChangeKeepsUnchangedCards) {
  Settings before;
  before.mevo["0"] = on("10.0.0.1:5100");
  before.mevo["1"] = on("10.0.0.2:5100");
  before.mevo["2"] = off("10.0.0.2:5100");
  before.mevo["3"] = on("10.0.0.3:5100");

  // mevo.0 (already on) is edited onto mevo.1's address; mevo.2 is switched
  // on at it; mevo.4 is added on at mevo.3's. The cards that stayed keep
  // their addresses although their ids sort later.
  Settings after = before;
  after.mevo["0"].address = "10.0.0.2:5100";
  after.mevo["2"].enabled = true;
  after.mevo["4"] = on("10.0.0.3:5100");
  // `mevo.0` was on before as well, but at another address. Being on already is therefore not
  // enough to keep a place; the address must be unchanged too.
  const auto clashes = demote_clashing(after, &before);
  EXPECT_EQ(shown(clashes),
            "mevo.0>mevo.1@10.0.0.2:5100|mevo.2>mevo.1@10.0.0.2:5100|mevo.4>mevo.3@10.0.0.3:5100|");
  EXPECT_FALSE(after.mevo["0"].enabled);
  EXPECT_TRUE(after.mevo["1"].enabled);
  EXPECT_FALSE(after.mevo["2"].enabled);
  EXPECT_TRUE(after.mevo["3"].enabled);
  EXPECT_FALSE(after.mevo["4"].enabled);
  EXPECT_TRUE(before.mevo["0"].enabled);

  // Two changed cards on one address: the first changed one in table order
  // keeps it.
  Settings next = before;
  // Card 3 is edited before card 0, yet `mevo.0` keeps the address: the order of the edits plays
  // no part.
  next.mevo["3"].address = "10.0.0.9:5100";
  next.mevo["0"].address = "10.0.0.9:5100";
  EXPECT_EQ(shown(demote_clashing(next, &before)), "mevo.3>mevo.0@10.0.0.9:5100|");
}

// `enable_clashes` lists cards that are on now and were off or absent before, and it switches
// nothing. A card that was already on is not listed even when it moves onto a taken address, a
// case that `demote_clashing` does report.
TEST(AddrTable, EnableClashes) {
  Settings before;
  before.mevo["0"] = on();
  before.mevo["1"] = off();
  before.mevo["2"] = on("10.0.0.2:5100");
  before.mevo["3"] = on("10.0.0.3:5100");
  before.square["0"] = on();

  Settings after = before;
  after.mevo["1"].enabled = true;              // switched on at mevo.0's default
  after.mevo["3"].address = "10.0.0.2:5100";   // already on, moved: not listed here
  after.mevo["5"] = on("192.168.2.1:5100");    // added on at the default
  after.mevo["6"] = off("192.168.2.1:5100");   // added off
  after.square["1"] = on();                    // no address, no card
  // `mevo.1` and `mevo.5` also share the address with each other, yet each is listed once, against
  // `mevo.0`.
  EXPECT_EQ(shown(enable_clashes(after, before)),
            "mevo.1>mevo.0@192.168.2.1:5100|mevo.5>mevo.0@192.168.2.1:5100|");
  EXPECT_TRUE(enable_clashes(before, before).empty());
  EXPECT_TRUE(after.mevo["1"].enabled);  // nothing is changed
}

// The result tells whether the key named a card that can be switched, so false means that there
// was nothing to switch and not that the card is now off.
TEST(AddrTable, SetActorEnabled) {
  Settings s;
  s.webserver["0"] = {};
  // An empty settings object has a map for each of these kinds but no ids, so a known kind alone
  // must not give true.
  for (const auto kind : kSwitchableKinds) {
    Settings probe;
    const std::string key = std::string(kind) + ".x.y";
    EXPECT_FALSE(set_actor_enabled(probe, key, false)) << key;
  }
  s.mevo["0"] = on();
  s.r10["0"] = {};
  s.square["0"] = on();
  s.exputt["0"] = on();
  s.trackball["0"] = {};
  s.mock_monitor["0"] = {};
  s.openconnect_server["0"] = on();
  s.openconnect_client["0"] = on();
  s.pureplay["0"] = on();
  s.pureplay_accessory["0"] = on();
  s.random_club["0"] = {};
  s.camera["a.b"] = {};

  // `std::map` does not move its elements, so these pointers stay valid, and the loop can look at
  // the flag itself besides the returned result.
  const std::vector<std::pair<std::string, bool*>> found = {
      {"mevo.0", &s.mevo["0"].enabled},
      {"r10.0", &s.r10["0"].enabled},
      {"square.0", &s.square["0"].enabled},
      {"exputt.0", &s.exputt["0"].enabled},
      {"trackball.0", &s.trackball["0"].enabled},
      {"mock_monitor.0", &s.mock_monitor["0"].enabled},
      {"openconnect_server.0", &s.openconnect_server["0"].enabled},
      {"openconnect_client.0", &s.openconnect_client["0"].enabled},
      {"pureplay.0", &s.pureplay["0"].enabled},
      {"pureplay_accessory.0", &s.pureplay_accessory["0"].enabled},
      {"random_club.0", &s.random_club["0"].enabled},
      {"camera.a.b", &s.camera["a.b"].enabled},  // the id is all after the first dot
  };
  for (const auto& [key, flag] : found) {
    // The sections start enabled, so switching off comes first; a call for on would leave the flag
    // true even if it wrote nothing.
    EXPECT_TRUE(set_actor_enabled(s, key, false)) << key;
    EXPECT_FALSE(*flag) << key;
    EXPECT_TRUE(set_actor_enabled(s, key, true)) << key;
    EXPECT_TRUE(*flag) << key;
  }
  // The ways to miss: a section whose kind cannot be switched, no dot, an unknown or empty id,
  // part of an id (`camera.a` for `a.b`), an empty kind, a kind in other case and an unknown kind.
  for (const char* key : {"webserver.0", "mevo", "mevo.1", "mevo.", "camera.a", ".0", "", "Mevo.0", "gspro.0"}) {
    EXPECT_FALSE(set_actor_enabled(s, key, false)) << key;
  }
  EXPECT_TRUE(s.webserver["0"].enabled);
  EXPECT_TRUE(s.mevo["0"].enabled);
  // Looking up `mevo.1` with `operator[]` would have added a section that starts enabled; the size
  // shows that a miss inserts nothing.
  EXPECT_EQ(s.mevo.size(), 1u);
}

// --- Outside check ---------------------------------------------------------------

// Python's ipaddress parses the IP part and writes its canonical text; the
// socket-address framing, trimming and the localhost rule are written out
// here once more. Input and output are one JSON string per line.
const char* kKeyScript = R"PY(
import ipaddress, json, re, sys
WHITE = "\t\n\v\f\r \x85\xa0\u1680" + "".join(chr(c) for c in range(0x2000, 0x200b)) + "\u2028\u2029\u202f\u205f\u3000"
DIGITS = re.compile(r"[0-9]+\Z")
def port_of(text):
    if not DIGITS.match(text) or int(text) > 65535:
        return None
    return int(text)
def socket(text):
    if text.startswith("["):
        close = text.find("]")
        if close < 0 or text[close + 1:close + 2] != ":":
            return None
        host, port = text[1:close], port_of(text[close + 2:])
        scope = 0
        if "%" in host:
            host, s = host.split("%", 1)
            if not DIGITS.match(s) or int(s) > 0xFFFFFFFF:
                return None
            scope = int(s)
        try:
            ip = ipaddress.IPv6Address(host)
        except ValueError:
            return None
        if port is None or not host:
            return None
        if ip.ipv4_mapped is not None:
            return "%s:%d" % (ip.ipv4_mapped, port)
        return "[%s%s]:%d" % (ip.compressed, "%%%d" % scope if scope else "", port)
    colon = text.rfind(":")
    if colon < 0:
        return None
    port = port_of(text[colon + 1:])
    try:
        ip = ipaddress.IPv4Address(text[:colon])
    except ValueError:
        return None
    return None if port is None else "%s:%d" % (ip, port)
def key(address):
    text = address.strip(WHITE)
    colon = text.rfind(":")
    if colon >= 0 and text[:colon].isascii() and text[:colon].lower() == "localhost":
        text = "127.0.0.1:" + text[colon + 1:]
    k = socket(text)
    return k if k is not None else "".join(c.lower() if "A" <= c <= "Z" else c for c in text)
for line in open(sys.argv[1], encoding="utf-8"):
    print(json.dumps(key(json.loads(line))))
)PY";

// No expected keys are written down here: each address goes through `address_key` and through the
// script, and the two results must be equal. The test needs a Python that `run_python` can start.
TEST(AddrOutside, PythonIpaddressAgrees) {
  // Some traces through the script: `[%3]:7` has an empty host once the scope is cut off, so it is
  // no address; `LOCALHOST:[::1]` has its last colon inside the brackets, so the part before it is
  // not localhost and the text is merely lowered.
  const std::vector<std::string> addresses = {
      // IPv4 and ports.
      "127.0.0.1:921", "0.0.0.0:0", "255.255.255.255:65535", "10.0.0.1:0080", "10.0.0.1:65536", "10.0.0.1:",
      "10.0.0.1", "1.2.3:4", "1.2.3.4.5:6", "01.2.3.4:5", "256.1.1.1:5", "1.2.3.4:+5", "1.2.3.4:-5", "1.2.3.4:5 6",
      " 192.168.2.1:5100 ", "\u00a0192.168.2.1:5100\u2003",
      // IPv6 zero runs, case, leading zeros, embedded IPv4.
      "[::]:1", "[::1]:1", "[1::]:1", "[0:0:0:0:0:0:0:1]:2", "[2001:DB8::0001]:3", "[2001:db8:0:0:1:0:0:1]:4",
      "[2001:0:0:1:0:0:0:1]:5", "[1:0:2:0:3:0:4:0]:6", "[1:0:0:2:0:0:3:4]:6", "[1::2:3:4:5:6:7]:7",
      "[::1:2:3:4:5:6:7]:7", "[1:2:3:4:5:6:7::]:7", "[1:2:3:4:5:6:7:8]:8", "[1:2:3:4:5:6:7:8:9]:8",
      "[1::2::3]:9", "[00001::]:9", "[::1.2.3.4]:10", "[1:2:3:4:5:6:1.2.3.4]:10", "[::1.2.3]:10",
      "[fFfF::]:11", "[0:0:0:0:0:fffe:1.2.3.4]:12", "[64:ff9b::1.2.3.4]:13", "[::ffff:0:1.2.3.4]:14",
      // IPv4-mapped.
      "[::ffff:10.0.0.5]:80", "[::FFFF:a00:5]:80", "[0:0:0:0:0:ffff:0.0.0.0]:1", "[::ffff:1.2.3.4%9]:1",
      "[::ffff:01.2.3.4]:1",
      // Scopes.
      "[fe80::1%0]:7", "[fe80::1%3]:7", "[fe80::1%0003]:7", "[fe80::1%4294967295]:7", "[fe80::1%4294967296]:7",
      "[fe80::1%]:7", "[fe80::1%eth0]:7", "[fe80::1%-1]:7", "[%3]:7",
      // Framing.
      "[::1]", "[::1]:", "[::1]80", "::1:80", "[::1]:80 ", " [::1]:80", "[::1] :80", "[[::1]]:80", "[1.2.3.4]:5",
      "[]:5", "[::1]:65536",
      // localhost and names.
      "localhost:921", "LocalHost:921", " LOCALHOST:0921 ", "localhost", "localhost:", "localhost:x",
      "my.localhost:5", "localhost:1:2", "LOCALHOST:[::1]", "Mevo-AB12.Local:5100", "AA:BB:CC:DD:EE:FF",
      "the only trackball or mouse", "COM3", "\u00c4B:1", "", "   ", ":", ":80",
  };
  std::vector<std::string> input;
  for (const auto& a : addresses) {
    std::string line;
    // The script takes one address per line, so the text is escaped as JSON; a raw line break
    // would put the answers out of step.
    skelder::json::append_string_literal(line, a);
    input.push_back(line);
  }
  const auto run = run_python(kKeyScript, input);
  ASSERT_EQ(run.status, 0) << run.output;

  const auto lines = run.lines();
  // This check must stop the test, because the loop indexes `lines` by the number of addresses.
  ASSERT_EQ(lines.size(), addresses.size()) << run.output;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto theirs = skelder::json::parse(lines[i]);
    ASSERT_TRUE(theirs) << lines[i];
    EXPECT_EQ(address_key(addresses[i]), theirs->get<std::string>()) << '"' << addresses[i] << '"';
  }
}

}  // namespace
