#pragma once
// The web server's settings section (`webserver.0` and so on): the name its
// card shows and the "ip:port" it listens on. It has no switch, no actor id
// and no driver settings. Both keys are required; any other key is passed
// over. Neither value is checked here: a `bind` that is no address is kept
// and saved as it is, and only its web server does not start.

#include <string>
#include <string_view>
#include <tuple>

#include "skelder/codec.hpp"

namespace brivane::config {

struct WebserverSection {
  std::string name;
  std::string bind;

  // The section of a new settings file: every interface, port 5880.
  static WebserverSection default_section() { return {"Web Server", "0.0.0.0:5880"}; }
  // The section added when the hub starts in its window without one: this
  // computer only.
  static WebserverSection window_section() { return {"Web Server", "127.0.0.1:5880"}; }

  bool operator==(const WebserverSection&) const = default;
};

}  // namespace brivane::config

template <>
struct skelder::json::RecordInfo<brivane::config::WebserverSection> {
  using T = brivane::config::WebserverSection;
  static constexpr std::string_view name = "WebserverSection";
  static constexpr auto fields = field_list(
      field<Req, Always>("name", &T::name),
      field<Req, Always>("bind", &T::bind)
  );
};
