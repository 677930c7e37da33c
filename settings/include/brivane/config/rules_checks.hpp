#pragma once
// The checks that accept or refuse a settings document, and the impact
// leads that its launch-monitor cards configure. Each check gives the first
// message it finds, or none; none changes the document.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skelder/net.hpp"

namespace brivane::config {
struct BrivaneConfig;
struct WebserverSection;
namespace outputs {
struct OpenConnectServerSection;
}
}

namespace brivane::config::rules {

// The first refused driver setting of the driver cards, turned-off cards
// included: the kinds mevo, mock_monitor, r10, square, exputt, trackball,
// then the simulator links openconnect_server, openconnect_client, pureplay
// and pureplay_accessory, each kind's sections in index order of their ids
// ("mevo.0: track_pct: must be 0 to 100", "pureplay.0: address: must be
// ip:port, e.g. 127.0.0.1:9760"). Each such card refuses to start with it.
std::optional<std::string> device_error(const BrivaneConfig& settings);

// The same walk, but a section whose driver settings equal those of the
// section of the same kind and id in `previous` passes unchecked: a posted
// document is refused only for a value the post itself changed.
std::optional<std::string> changed_device_error(const BrivaneConfig& settings, const BrivaneConfig& previous);

// Why a camera's video-mode text cannot be read, as the camera's own reader
// refuses it: none for "auto" (any case) and WIDTHxHEIGHT@FPS (the sizes
// whole numbers above 0 with an optional "+", "x", "X" or "×" between them,
// the rate a finite number above 0), white space allowed around each part;
// otherwise "invalid argument: video mode `<text>`: expected `auto` or
// WIDTHxHEIGHT@FPS, e.g. 1280x720@120".
std::optional<std::string> video_mode_error(std::string_view text);

// The first message of the camera sections, turned-off ones included, in
// byte order of their section ids (camera.10 before camera.2).
std::optional<std::string> camera_error(const BrivaneConfig& settings);

// One launch-monitor card and the impact lead it configures.
struct LaunchMonitorLead {
  std::string kind;
  std::string id;
  std::optional<double> impact_lead_s;
  bool operator==(const LaunchMonitorLead&) const = default;
};

// One row per section of mevo, r10, square, exputt, mock_monitor,
// openconnect_server and pureplay_accessory (in this kind order; turned-off
// sections included), each kind's rows in byte order of their section ids.
// Trackball cards and the simulator outputs have no row.
std::vector<LaunchMonitorLead> launch_monitor_leads(const BrivaneConfig& settings);

// The first invalid configured lead over launch_monitor_leads, as
// "<kind>.<id>: impact_lead_s <lead> is outside 0 to 5 s"; none when all are
// unset or valid.
std::optional<std::string> impact_lead_error(const BrivaneConfig& settings);

// The lead configured for the card with this key ("r10.0"), as stored,
// valid or not; none for an unset lead, a key without a point, a card that
// does not exist and any card without a lead row (trackball among them).
std::optional<double> configured_impact_lead_s(const BrivaneConfig& settings, std::string_view card_key);

// --- Texts ----------------------------------------------------------------------

// The most characters (Unicode code points) a text of the settings may hold.
// Every text of a document goes into the status replies, the cards' bus
// announcements and the dashboard's pages, and the whole document into the
// settings file and every GET of it, so each is bounded:
// - a name (a card's, a golfer's, a camera's own): 128, far beyond any name
//   a title, a tile or a list shows in full;
// - an address, a bind, an allowed host or origin: 255, the most a DNS name
//   may be (an "ip:port" is far shorter);
// - a path (the clip folder, a camera device, a trackball device): 4096,
//   Linux's PATH_MAX;
// - any other text (ids, monitor choices, modes, serials): 255.
inline constexpr std::size_t kNameMaxChars = 128;
inline constexpr std::size_t kAddressMaxChars = 255;
inline constexpr std::size_t kPathMaxChars = 4096;
inline constexpr std::size_t kTextMaxChars = 255;

// The limit of a text under this key (a list's items go by the list's key).
std::size_t text_limit(std::string_view key);
// The length of a UTF-8 text in code points.
std::size_t text_chars(std::string_view text);
// "must be at most 128 characters long"
std::string too_long_message(std::size_t limit);

// The first text of the document, in the order its JSON form is written,
// that is longer than its limit: "mock_monitor.0: name: must be at most 128
// characters long", "golfers[1]: name: ...", "replay: clip_dir: ...".
std::optional<std::string> long_text_error(const BrivaneConfig& settings);

// --- Counts ----------------------------------------------------------------------

// The most of each thing the settings may hold. Every card runs threads of
// its own and every item is carried through every save, start, status reply
// and page, so each is bounded far beyond what a range needs:
// - cards: 32 of one kind (the web server's kind holds one), 64 in all;
// - golfers: 1,000;
// - the items of any other list (allowed hosts and origins, a golfer's ids
//   and bag, an output's club lists): 64, beyond the 33 clubs there are.
// A section id is a text of the 255 of kTextMaxChars.
inline constexpr std::size_t kCardsOfKindMax = 32;
inline constexpr std::size_t kCardsMax = 64;
inline constexpr std::size_t kGolfersMax = 1000;
inline constexpr std::size_t kListItemsMax = 64;

// The first count of `written` beyond its bound, in the order its JSON form is
// written: a section id ("mock_monitor: section id: must be at most 255
// characters long"), a kind's cards ("mock_monitor: at most 32 cards of one
// kind"), the cards in all ("cards: at most 64 in all"), the golfers
// ("golfers: at most 1000 golfers"), a list ("webserver.0: allowed_hosts: at
// most 64 items", "golfers[2]: bag: at most 64 items"). With `current` (the
// settings in force), `written` holds only what a save writes, and each
// kind's cards are those of both.
std::optional<std::string> count_error(const BrivaneConfig& written, const BrivaneConfig* current = nullptr);

// --- The web server's bind -------------------------------------------------------------

// Whether this computer lets a program listen on an address: none when it
// does, else the system's reason ("Cannot assign requested address").
using ListenTest = std::function<std::optional<std::string>(const skelder::net::SocketAddr&)>;
// Listens on the address for a moment (SO_REUSEADDR, as the web server does).
std::optional<std::string> listen_refusal(const skelder::net::SocketAddr& addr);

// A web server bind that does not read as ip:port, so that no server can
// start from it ("127.0.0:5880", port 99999, a word, an empty text):
// "webserver.<id>: bind: must be ip:port, e.g. 127.0.0.1:5880"; none when it
// reads. A save is refused for it; a file read at start-up warns of it.
std::optional<std::string> webserver_bind_form_error(std::string_view id, std::string_view bind);

// The refusal of a web server section about to be saved whose bind would
// leave that server unreachable, "webserver.<id>: bind: ..."; none when the
// bind is the one `current` holds under the same id (its server runs there
// already), or when it reads as ip:port with a port from 1 to 65535 and the
// test lets a program listen there. Where a web server of `current` holds
// that port on an address the new one shares (the same address, or either
// the unspecified one) the test is made on port 0 of the address: the
// running server gives that port up when it moves, and the test then only
// asks whether the address is one of this computer's; the unspecified
// address (0.0.0.0, "::") takes the port on every address, so it is refused
// ("Address already in use") while a socket other than those servers
// listens on that port on an address it covers. On any other address the
// port itself is tested, which another program may hold.
std::optional<std::string> webserver_bind_error(std::string_view id, const WebserverSection& section,
                                                const BrivaneConfig& current, const ListenTest& listen);

// The same for a turned-on Open Connect server section about to be saved,
// "openconnect_server.<id>: bind: ...": refused on a port the hub's web
// server holds on an address it shares, or where the test does not let a
// program listen (on port 0 of the address where a running Open Connect
// server of `current` shares the port, which it gives up when it moves).
// None when the section is turned off, its bind is the one a turned-on
// section of `current` runs under the same id, or its bind does not read
// (its driver settings' check refuses that).
std::optional<std::string> openconnect_server_bind_error(std::string_view id,
                                                         const outputs::OpenConnectServerSection& section,
                                                         const BrivaneConfig& current, const ListenTest& listen);

}  // namespace brivane::config::rules
