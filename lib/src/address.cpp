/*
 * Reduces card addresses to comparable keys and uses them to find cards of one kind that claim the
 * same address. key_of does the normalising, and both address_key and addresses_collide rest on
 * it. find_clash and find_demotions apply addresses_collide across a list of cards, and
 * find_enable_clashes calls find_clash for cards that have just been switched on. append_card
 * builds such a list, filling a blank address from default_address.
 */
#include "brivane/address.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

#include "brivane/loose.hpp"
#include "skelder/net.hpp"

namespace brivane::records {
namespace {

using skelder::net::SocketAddr;

// Changes A to Z only and ignores the locale, so the bytes of non-ASCII text pass through
// untouched.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

// Reads the first twelve bytes unchecked, so the caller must pass an IPv6 address; key_of handles
// IPv4 before it gets here.
bool is_v4_mapped(std::span<const std::uint8_t> ip) {
  for (std::size_t i = 0; i < 10; ++i) {
    if (ip[i] != 0) return false;
  }
  return ip[10] == 0xff && ip[11] == 0xff;
}

// The RFC 5952 text of an IPv6 address: groups in lower-case hexadecimal
// without leading zeros, the longest run of two or more zero groups (the
// first of equally long runs) written as "::", and no dotted IPv4 part.
std::string rfc5952(std::span<const std::uint8_t> ip) {
  std::array<unsigned, 8> groups{};
  // Each group is two bytes, high byte first: 0x20 and 0x01 give 0x2001.
  for (std::size_t i = 0; i < 8; ++i) groups[i] = (unsigned{ip[2 * i]} << 8) | ip[2 * i + 1];
  // An index of 8 means no run to shorten, since the output loop stops before reaching it.
  std::size_t best = 8, best_len = 0;
  for (std::size_t i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // The strict comparison keeps the first of equally long runs.
    if (j - i > best_len) best = i, best_len = j - i;
    i = j;
  }
  if (best_len < 2) best = 8;
  std::string out;
  char buf[8];
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best) {
      out += "::";
      // The loop's own increment takes the last step: a run of 5 groups starting at 2 moves i to
      // 6, then to 7.
      i += best_len - 1;
      continue;
    }
    // No separator is added at the start or straight after "::", which already ends in a colon.
    if (!out.empty() && out.back() != ':') out += ':';
    std::snprintf(buf, sizeof buf, "%x", groups[i]);
    out += buf;
  }
  return out;
}

std::string v4_text(std::span<const std::uint8_t> b, std::uint16_t port) {
  return std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' + std::to_string(b[2]) + '.' + std::to_string(b[3]) +
         ':' + std::to_string(port);
}

// An address's key, and the socket address it names when it is one (an
// IPv4-mapped address taken as the IPv4 one).
struct Keyed {
  std::string key;
  std::optional<SocketAddr> addr;
};

Keyed key_of(std::string_view address) {
  std::string text(trim_white(address));
  if (const auto colon = text.rfind(':'); colon != std::string::npos &&
                                          equals_ignore_ascii_case(std::string_view(text).substr(0, colon), "localhost")) {
    text = "127.0.0.1:" + text.substr(colon + 1);
  }
  if (auto sa = SocketAddr::parse(text)) {
    const auto ip = sa->ip();
    if (sa->is_v4()) return {v4_text(ip, sa->port()), *sa};
    if (is_v4_mapped(ip)) {
      const auto v4 = SocketAddr::v4({ip[12], ip[13], ip[14], ip[15]}, sa->port());
      return {v4_text(v4.ip(), v4.port()), v4};
    }
    std::string key(1, '[');
    key += rfc5952(ip);
    // The scope is part of the key, as in "[fe80::1%3]:921", so equal link-local addresses on
    // different interfaces stay distinct.
    if (sa->scope_id() != 0) {
      key.push_back('%');
      key += std::to_string(sa->scope_id());
    }
    key += "]:";
    key += std::to_string(sa->port());
    return {std::move(key), *sa};
  }
  // Text that is no socket address is still a usable key, compared without regard to ASCII case.
  // The empty addr tells addresses_collide that there is no IP or port to look at.
  for (char& c : text) c = lower_ascii(c);
  return {std::move(text), std::nullopt};
}

bool is_unspecified(const SocketAddr& a) {
  for (const auto b : a.ip()) {
    if (b != 0) return false;
  }
  return true;
}

// Leaves the port to the caller. The family is compared first because the byte spans differ in
// length between IPv4 and IPv6.
bool same_ip(const SocketAddr& a, const SocketAddr& b) {
  return a.family() == b.family() && std::ranges::equal(a.ip(), b.ip());
}

// An unsigned 64-bit decimal number: an optional "+", then digits only.
std::optional<std::uint64_t> id_number(std::string_view id) {
  if (!id.empty() && id.front() == '+') id.remove_prefix(1);
  if (id.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : id) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With v at 1844674407370955161 a last digit of 5 still
    // fits and gives the largest 64-bit value, while 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Returns the first match as a pointer into the vector, so it must not be kept once the vector
// changes.
const Card* card_with_key(const std::vector<Card>& cards, std::string_view key) {
  for (const auto& c : cards) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

}  // namespace

std::string address_key(std::string_view address) { return key_of(address).key; }

std::string_view default_address(std::string_view kind) {
  if (kind == "mevo") return "192.168.2.1:5100";
  if (kind == "trackball") return "the only trackball or mouse";
  if (kind == "openconnect_server") return "0.0.0.0:921";
  if (kind == "openconnect_client") return "127.0.0.1:921";
  if (kind == "pureplay") return "127.0.0.1:9760";
  if (kind == "pureplay_accessory") return "127.0.0.1:9770";
  return {};
}

std::string_view kind_name(std::string_view kind) {
  struct Name {
    std::string_view kind;
    std::string_view name;
  };
  static constexpr Name kNames[] = {
      {"mevo", "Mevo"},
      {"r10", "R10"},
      {"square", "Square Golf Omni"},
      {"exputt", "ExPutt"},
      {"trackball", "Trackball"},
      {"mock_monitor", "Mock"},
      {"openconnect_server", "Open Connect Server"},
      {"openconnect_client", "Open Connect"},
      {"pureplay", "Pureplay Connect"},
      {"pureplay_accessory", "Pureplay Accessory"},
      {"random_club", "Random Club"},
      {"camera", "Camera"},
  };
  for (const auto& n : kNames) {
    if (n.kind == kind) return n.name;
  }
  // An unlisted kind serves as its own name; the result then points into the caller's text.
  return kind;
}

std::string AddressClash::message() const {
  const std::string_view name = kind_name(kind);
  const bool vowel = !name.empty() && std::string_view("AEIOU").find(name.front()) != std::string_view::npos;
  return std::string(vowel ? "An " : "A ") + std::string(name) + " card already uses " + address;
}

bool addresses_collide(std::string_view kind, std::string_view a, std::string_view b) {
  const auto ka = key_of(a);
  const auto kb = key_of(b);
  if (kind == "openconnect_server" && ka.addr && kb.addr) {
    if (ka.addr->port() != kb.addr->port()) return false;
    return is_unspecified(*ka.addr) || is_unspecified(*kb.addr) || same_ip(*ka.addr, *kb.addr);
  }
  return ka.key == kb.key;
}

// Puts numeric ids before text ids and compares numbers by value, so "9" precedes "10". "7" and
// "07" are equivalent without being equal, hence the weak ordering.
std::weak_ordering index_order(std::string_view a, std::string_view b) {
  const auto na = id_number(a);
  const auto nb = id_number(b);
  if (na && nb) return *na <=> *nb;
  if (na) return std::weak_ordering::less;
  if (nb) return std::weak_ordering::greater;
  // string_view compares its bytes as unsigned char, a prefix first.
  return a.compare(b) <=> 0;
}

std::optional<std::pair<std::string_view, std::string_view>> split_card_key(std::string_view key) {
  // Splits at the first dot, so an id may itself contain dots: "mevo.a.b" gives "mevo" and "a.b".
  // Both parts point into key.
  const auto dot = key.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return std::pair{key.substr(0, dot), key.substr(dot + 1)};
}

void append_card(std::vector<Card>& cards, std::string_view kind, std::string_view id,
                 std::optional<std::string_view> address, bool enabled) {
  // An address of nothing but white space counts as missing and falls back to the default.
  std::string_view chosen = address ? trim_white(*address) : std::string_view{};
  if (chosen.empty()) chosen = default_address(kind);
  // A kind without a default address adds no card here.
  if (chosen.empty()) return;
  cards.push_back(Card{std::string(kind) + "." + std::string(id), std::string(chosen), std::string(kind), enabled});
}

// Does not look at whether the card itself is enabled, so callers filter for that. Reports the
// first enabled rival in list order.
std::optional<AddressClash> find_clash(const std::vector<Card>& cards, std::string_view key) {
  const Card* self = card_with_key(cards, key);
  if (!self) return std::nullopt;
  for (const auto& c : cards) {
    if (c.key == self->key || !c.enabled || c.kind != self->kind) continue;
    if (addresses_collide(self->kind, self->address, c.address)) {
      return AddressClash{std::string(key), c.key, c.kind, c.address};
    }
  }
  return std::nullopt;
}

std::vector<AddressClash> find_enable_clashes(const std::vector<Card>& next, const std::vector<Card>& previous) {
  std::vector<AddressClash> out;
  for (const auto& c : next) {
    if (!c.enabled) continue;
    const Card* before = card_with_key(previous, c.key);
    // Only a card that was off or absent before is examined. Two colliding cards switched on
    // together are each reported, naming one another.
    if (before && before->enabled) continue;
    if (auto clash = find_clash(next, c.key)) out.push_back(std::move(*clash));
  }
  return out;
}

// Cards claim their addresses in turn, and a later card that collides with an accepted one is
// reported as demoted. Unchanged cards go first, so a newly edited card loses to one that already
// held the address, even if it stands earlier in the list. Without a previous list, plain list
// order decides.
std::vector<AddressClash> find_demotions(const std::vector<Card>& cards, const std::vector<Card>* previous) {
  std::vector<const Card*> order;
  std::vector<const Card*> changed;
  for (const auto& c : cards) {
    bool unchanged = previous == nullptr;
    if (!unchanged) {
      const Card* before = card_with_key(*previous, c.key);
      unchanged = before && before->enabled == c.enabled && before->address == c.address;
    }
    (unchanged ? order : changed).push_back(&c);
  }
  order.insert(order.end(), changed.begin(), changed.end());

  std::vector<AddressClash> out;
  std::vector<const Card*> accepted;
  for (const Card* c : order) {
    if (!c->enabled) continue;
    const Card* holder = nullptr;
    for (const Card* a : accepted) {
      if (a->kind == c->kind && addresses_collide(c->kind, c->address, a->address)) {
        holder = a;
        break;
      }
    }
    if (holder) {
      out.push_back(AddressClash{c->key, holder->key, c->kind, holder->address});
    } else {
      // Only accepted cards hold an address; a demoted card blocks nobody after it.
      accepted.push_back(c);
    }
  }
  return out;
}

}  // namespace brivane::records
