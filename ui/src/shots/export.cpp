/*
 * Holds a fixed table of export formats, each with a name, a description and a file extension, and
 * hands it out as a span valid for the whole program.
 */
#include "brivane/ui/shots/export.hpp"

#include <array>

namespace brivane::ui {
namespace {

constexpr std::array<ExportEntry, 2> kExports{{
    {"JSONL",
     "Every shot this session (the last 1000), including shots the device sent no data for, with the raw device "
     "frames behind each one. Contains no serial numbers, addresses or network names.",
     "jsonl"},
    {"CSV", "Decoded shots, one row each. No raw frames.", "csv"},
}};

}  // namespace

std::span<const ExportEntry> export_entries() { return kExports; }

}  // namespace brivane::ui
