#pragma once
// The Shots page's export menu entries.

#include <span>
#include <string_view>

namespace brivane::ui {

struct ExportEntry {
  std::string_view label;
  std::string_view hover;
  std::string_view format;  // for export_url
};
// "JSONL" then "CSV".
std::span<const ExportEntry> export_entries();

}  // namespace brivane::ui
