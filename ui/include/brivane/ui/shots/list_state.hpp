#pragma once
// What the shots tab's list and table keep between frames.

namespace brivane::ui {

struct ListState {};

}  // namespace brivane::ui
