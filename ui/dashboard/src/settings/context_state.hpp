#pragma once
// The settings widgets' values that live with the ImGui context.

#include <optional>
#include <string>
#include <unordered_map>

namespace brivane::dashboard::settings {

struct ContextState {
  bool narrow = false;     // the phone layout
  bool form_rows = false;  // inside form_rows
  std::optional<bool> page_back;  // none: no back control; else blocked
  bool back_clicked = false;
  float rows_left = 0;   // the form rows' region: left edge and width
  float rows_width = 0;
  bool rows_table_open = false;
  // The width each card's phone page header gave its trailing group.
  std::unordered_map<std::string, float> page_trail;
};

// The current context's values, made on first use and dropped with the context.
ContextState& state();

}  // namespace brivane::dashboard::settings
