#pragma once
// What the shots tab's cards view keeps between frames.

namespace brivane::ui {

struct CardsState {};

}  // namespace brivane::ui
