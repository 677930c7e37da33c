#pragma once
// The web server's settings section (`webserver.0` and so on): the name its
// card shows, the "ip:port" it listens on, and who may use it beyond this
// computer's own names and pages. It has no switch, no actor id and no
// driver settings. `name` and `bind` are required; any other key is passed
// over. No value is checked here: a `bind` that is no address is kept and
// saved as it is, and only its web server does not start.
//
// `allowed_hosts`: more names the server answers to, as a browser's address
// bar shows them (the hub answers to its bind address, loopback names and
// addresses and this computer's own addresses anyway); a request naming any
// other host is refused. `allowed_origins`: origins ("http://name:port")
// whose pages may read the server's answers; "*" lets every page read. Both
// are left out of the file when empty.

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "skelder/codec.hpp"

namespace brivane::config {

struct WebserverSection {
  std::string name;
  std::string bind;
  std::vector<std::string> allowed_hosts;
  std::vector<std::string> allowed_origins;

  // The section of a new settings file: every interface, port 5880.
  static WebserverSection default_section() { return {"Web Server", "0.0.0.0:5880", {}, {}}; }
  // The section added when the hub starts in its window without one: this
  // computer only.
  static WebserverSection window_section() { return {"Web Server", "127.0.0.1:5880", {}, {}}; }

  bool operator==(const WebserverSection&) const = default;
};

}  // namespace brivane::config

template <>
struct skelder::json::RecordInfo<brivane::config::WebserverSection> {
  using T = brivane::config::WebserverSection;
  static constexpr std::string_view name = "WebserverSection";
  static constexpr auto fields = field_list(
      field<Req, Always>("name", &T::name),
      field<Req, Always>("bind", &T::bind),
      field<Def, OmitEmpty>("allowed_hosts", &T::allowed_hosts),
      field<Def, OmitEmpty>("allowed_origins", &T::allowed_origins)
  );
};
