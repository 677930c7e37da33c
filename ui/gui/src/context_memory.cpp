/*
 * Fetches the current context's ContextMemory from the per-context store on demand.
 */
#include "context_memory.hpp"

#include "brivane/gui/context_value.hpp"

namespace brivane::gui::detail {

ContextMemory& memory() { return context_value<ContextMemory>(); }

}  // namespace brivane::gui::detail
