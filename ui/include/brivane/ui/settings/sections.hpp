#pragma once
// The bridge between a settings document and the form entries: the entries
// of every card of a document, one entry written back as its card's section,
// one card's section as JSON, and copying one section between documents.
// A card key is the section's kind, a dot and its id; it is split at its
// first dot.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brivane/ui/settings/entry.hpp"
#include "skelder/json.hpp"

namespace brivane::config {
struct BrivaneConfig;
}

namespace brivane::ui::settings {

// One entry per section of every card map, kind by kind.
std::vector<ActorFormEntry> actor_entries(const config::BrivaneConfig& document);

// Writes the entry into the document as its card's section, keeping the
// actor id the document already has for the card; gives the card key.
std::string apply_actor_to_config(config::BrivaneConfig& document, const ActorFormEntry& entry);

// The card's section as its own JSON writer writes it; none for a key that
// names no section of the document.
std::optional<skelder::json::Value> section_json(const config::BrivaneConfig& document, std::string_view key);

// Copies the card's section from `source` into `target`, or removes it from
// `target` when there is no source or the source lacks it.
void set_section(config::BrivaneConfig& target, const config::BrivaneConfig* source, std::string_view key);

// Puts the card's section read from `section` (its JSON form) into the
// document; false, leaving it as it was, for JSON that is no section of the
// key's kind or a key that names no kind.
bool set_section_json(config::BrivaneConfig& target, std::string_view key, const skelder::json::Value& section);

// JSON equality: same types (unsigned, negative and floating numbers kept
// apart, NaN never equal), arrays in order, objects by key set.
bool json_equal(const skelder::json::Value& a, const skelder::json::Value& b);

// A draft's values moved onto newer ones: `theirs` with what `mine` changed
// of `base`. Objects merge key by key (a key `mine` dropped is dropped);
// any other value that `mine` changed is taken whole from `mine`.
skelder::json::Value rebased_json(const skelder::json::Value& base, const skelder::json::Value& mine,
                                  const skelder::json::Value& theirs);

// A new entry of the kind: its new section (with the kind's example
// settings where it has them), the name and address when given, switched on
// and marked edited; none for a kind that is no card.
std::optional<ActorFormEntry> new_actor_entry(std::string_view kind, std::string_view id, std::string_view name = {},
                                              std::string_view address = {});

}  // namespace brivane::ui::settings
