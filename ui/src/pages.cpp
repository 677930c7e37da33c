#include "brivane/ui/pages.hpp"

namespace brivane::ui {

}  // namespace brivane::ui
