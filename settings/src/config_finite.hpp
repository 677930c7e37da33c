#pragma once
// The settings readers' refusal of values the settings cannot hold.

#include <optional>

#include "brivane/config/document.hpp"

namespace brivane::config {

struct BrivaneConfig;

// None when every number in the document is finite. Otherwise the refusal of
// the first one in document order: the message of the check that judges its
// key ("shot_interval_s: must be 0 to 86400"), or "<key>: must be a finite
// number" where no check gives the key a range; with the value's place and
// key path on the roads that track them.
std::optional<DocumentError> non_finite_error(const BufferedValue& root, const BrivaneConfig& read, Road road);

// None when every text of the document is within its limit. Otherwise the
// refusal of the first one in the order the document is written: "name: must
// be at most 128 characters long", with the text's place and key path on the
// roads that track them.
std::optional<DocumentError> long_text_error(const BufferedValue& root, const BrivaneConfig& read, Road road);

// None when every count of the document is within its bound (see
// rules::count_error). Otherwise the refusal of the first one, with the place
// of the first value beyond the bound and its key path on the roads that
// track them.
std::optional<DocumentError> count_error(const BufferedValue& root, const BrivaneConfig& read, Road road);

}  // namespace brivane::config
