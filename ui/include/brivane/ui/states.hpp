#pragma once
// The hub's states as the dashboard keeps them (the newest message of each
// state key) and a map of ids to names, named without the bus's headers.

#include <map>
#include <string>

namespace skelder::message {
struct StateKey;
struct SkpMessage;
}  // namespace skelder::message

namespace brivane::ui {

using States = std::map<skelder::message::StateKey, skelder::message::SkpMessage>;
using NameMap = std::map<std::string, std::string>;  // id to name

}  // namespace brivane::ui
