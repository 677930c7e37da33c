/*
 * Converts a Journal to JSON text and back, and keeps it in transaction.json under the root.
 * Writing goes from save through encode to atomic_write, with the phase checked first. Reading
 * goes from read_journal through decode_journal, which judges JSON shape and field types;
 * read_journal then applies the rules that tie fields together. A caller that needs those rules
 * has to come in through read_journal.
 */
#include "glenvare/journal.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <nlohmann/json.hpp>

namespace glenvare {
namespace {

// Phases are compared exactly, case included, unlike the JSON keys. A new phase has to be added
// here, or both save and read_journal refuse it.
constexpr std::array<std::string_view, 9> kPhases = {"staging",  "fresh",    "repair",    "accepted", "switching",
                                                     "candidate", "complete", "restoring", "restored"};

// The size test comes first because std::equal reads b for as many characters as a has. The casts
// matter because std::tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool valid_phase(std::string_view phase) { return std::ranges::find(kPhases, phase) != kPhases.end(); }

std::string encode(const Journal& j) {
  nlohmann::ordered_json o;
  o["Old"] = j.Old;
  o["New"] = j.New;
  o["Stage"] = j.Stage;
  o["Release"] = j.Release;
  o["TokenHash"] = j.TokenHash;
  o["Phase"] = j.Phase;
  o["ParentPID"] = j.ParentPID;
  o["ParentCreated"] = j.ParentCreated;
  o["Expires"] = utc_fraction(j.Expires);
  o["PID"] = j.PID;
  o["Created"] = j.Created;
  return o.dump();
}

// Unknown keys are ignored, and a missing or null field keeps its default. Keys match without
// regard to case, so if two spellings of one key appear, the one visited later wins.
Result<Journal> decode_journal(std::string_view text) {
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return fail(kInvalidRelease);
  Journal j;
  auto text_field = [](const nlohmann::json& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  };
  auto u32_field = [](const nlohmann::json& v, std::uint32_t& out) {
    if (v.is_null()) return true;
    // Negative and fractional numbers are not unsigned and are refused; 4294967295 fits and
    // 4294967296 does not.
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > UINT32_MAX) return false;
    out = static_cast<std::uint32_t>(v.get<std::uint64_t>());
    return true;
  };
  auto i64_field = [](const nlohmann::json& v, std::int64_t& out) {
    if (v.is_null()) return true;
    if (!v.is_number_integer()) return false;
    // Large positive numbers are held as unsigned, so 9223372036854775808 would turn negative in
    // the conversion below without this test.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return false;
    out = v.get<std::int64_t>();
    return true;
  };
  for (const auto& [key, value] : doc.items()) {
    bool ok = true;
    if (same_name(key, "Old")) ok = text_field(value, j.Old);
    else if (same_name(key, "New")) ok = text_field(value, j.New);
    else if (same_name(key, "Stage")) ok = text_field(value, j.Stage);
    else if (same_name(key, "Release")) ok = text_field(value, j.Release);
    else if (same_name(key, "TokenHash")) ok = text_field(value, j.TokenHash);
    else if (same_name(key, "Phase")) ok = text_field(value, j.Phase);
    else if (same_name(key, "ParentPID")) ok = u32_field(value, j.ParentPID);
    else if (same_name(key, "ParentCreated")) ok = i64_field(value, j.ParentCreated);
    else if (same_name(key, "PID")) ok = u32_field(value, j.PID);
    else if (same_name(key, "Created")) ok = i64_field(value, j.Created);
    else if (same_name(key, "Expires")) {
      if (value.is_null()) continue;
      if (!value.is_string()) return fail(kInvalidRelease);
      auto t = parse_utc(value.get<std::string>());
      if (!t) return fail(kInvalidRelease);
      j.Expires = *t;
    }
    if (!ok) return fail(kInvalidRelease);
  }
  return j;
}

Status save(const Root& root, const Journal& j) {
  if (!valid_phase(j.Phase)) return fail(kUnrecognizedPhase);
  return atomic_write(root / "transaction.json", encode(j));
}

Result<Journal> read_journal(const Root& root) {
  auto text = read_file(root / "transaction.json");
  if (!text) return std::unexpected(text.error());
  auto j = decode_journal(*text);
  if (!j) return j;
  if (!valid_phase(j->Phase)) return fail(kUnrecognizedPhase);
  // Old may also be empty or the word legacy; New gets no such exception.
  if (!j->Old.empty() && j->Old != "legacy" && !is_release_version(j->Old)) return fail(kInvalidRelease);
  if (!is_release_version(j->New)) return fail(kInvalidRelease);
  // Stage must be this prefix followed by the hex part. The starts_with test has to run first,
  // since substr throws when the prefix is longer than the string.
  std::string prefix = "stage-" + j->New + "-";
  if (!j->Stage.starts_with(prefix) || !is_lower_hex(std::string_view(j->Stage).substr(prefix.size()), 64))
    return fail(kInvalidRelease);
  // This works in both directions: equal versions demand the repair phase, and repair demands
  // equal versions.
  if ((j->New == j->Old) != (j->Phase == "repair")) return fail(kInvalidRelease);
  return j;
}

}  // namespace glenvare
