#pragma once
// The TOML tree of the settings file: toml11 values whose tables keep the
// order in which their keys were written or read.

#include <tsl/ordered_map.h>

#include <toml.hpp>

namespace brivane::config {

using TomlValue = toml::basic_value<toml::preserve_comments, tsl::ordered_map, std::vector>;
using TomlTable = TomlValue::table_type;
using TomlArray = TomlValue::array_type;

}  // namespace brivane::config
