#pragma once
// The settings file reader: the text of the settings file to the
// hub's settings document, or one error text that says why the file cannot
// be used.
//
// Three stages, the first that succeeds giving the result:
//   1. the current layout, read by the settings document's reader
//      (BrivaneConfig::from_toml, which also takes `gspro` tables and the
//      top-level club lists and warns of unknown keys); the document is
//      returned as that reader builds it, after warnings for ids under both
//      `gspro` and `openconnect_client`, for what the settings checks find
//      and for each web server bind no server can start from ("{path}: line
//      L, column C: webserver.<id>: bind: must be ip:port, ..."; the file
//      is not refused for it, only that card stays off);
//   2. the older layout (a single `[webserver]` table with its keys directly
//      in it), converted to the current one;
//   3. neither: the file is refused, with the most precise explanation found
//      (the first section whose driver settings cannot be read, with the line
//      and column of the offending key; else the TOML reader's message, with
//      the line and column where it knows them).
// Every log line goes to the target `brivane::state::config`. The reader
// touches no file and keeps no state.

#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "brivane/config/root.hpp"

namespace brivane::state {

// Reads the settings file's `text`; `path` is the file's path as displayed
// text and serves only in log messages. A refused file gives the message
// alone (the warning logged adds "failed to parse {path}: " in front).
std::expected<config::BrivaneConfig, std::string> parse(std::string_view path, std::string_view text);

// A place in the settings text: line and column, both from 1, the column in
// characters.
struct TextPlace {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const TextPlace&) const = default;
};

// Where the table `table` ("mevo.0") or one of its keys stands in `text`: the
// first line that is "[" + table + "]" once white space is trimmed from both
// ends, column 1; with `key`, the first line under that header (before the
// next line that starts with "[") that, after its leading white space, starts
// with the key followed by optional white space and "=", in the column after
// its leading white space; the header's place when no such line is found.
// None when the header is not in the text (an inline table, for example).
std::optional<TextPlace> key_position(std::string_view text, std::string_view table,
                                      std::optional<std::string_view> key);

// The section ids of the two Open Connect client tables of the current
// layout: the keys of the top-level tables `gspro` (their older name) and
// `openconnect_client`, ordered by their bytes; their values are not looked
// at. An absent table gives an empty set; text that cannot be read this way
// gives two empty sets.
struct ClientSectionIndices {
  std::set<std::string> gspro;
  std::set<std::string> openconnect_client;

  static ClientSectionIndices read(std::string_view text);
  static ClientSectionIndices read(const config::BufferedValue& root);

  // One warning for each id in both sets, in ascending byte order:
  // "{path}: [gspro.{id}] and [openconnect_client.{id}] are both set; using
  // [openconnect_client.{id}]".
  void warn(std::string_view path) const;

  bool operator==(const ClientSectionIndices&) const = default;
};

}  // namespace brivane::state
