#pragma once
// The transaction journal, "transaction.json": one installation, update,
// repair or rollback in progress, saved before every step that changes the
// installation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "glenvare/files.hpp"
#include "glenvare/version.hpp"

namespace glenvare {

inline constexpr const char* kUnrecognizedPhase =
    "transaction.json has an unrecognized phase; restore an intact journal and retry recovery";

struct Journal {
  std::string Old;
  std::string New;
  std::string Stage;
  std::string Release;
  std::string TokenHash;
  std::string Phase;
  std::uint32_t ParentPID = 0;
  std::int64_t ParentCreated = 0;
  std::optional<UtcTime> Expires;  // none: the zero time
  std::uint32_t PID = 0;
  std::int64_t Created = 0;

  // The staging folder: `Stage` inside the root's "versions".
  fs::path stage_dir(const Root& root) const { return root / "versions" / Stage; }
  bool operator==(const Journal&) const = default;
};

// True for the nine phases, letter case included.
bool valid_phase(std::string_view phase);

// The file's text: the members in their fixed order.
std::string encode(const Journal& j);
// Reads the file's text (member names without regard to case, others
// ignored); no validation beyond the member types.
Result<Journal> decode_journal(std::string_view text);

// Validates the phase, then replaces "transaction.json" atomically.
Status save(const Root& root, const Journal& j);
// Reads and validates "transaction.json".
Result<Journal> read_journal(const Root& root);

}  // namespace glenvare
