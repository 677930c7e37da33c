/*
 * Names a local event by looking up its index in the codec's tag texts.
 */
#include "brivane/ui_messages.hpp"

namespace brivane::records {

std::string_view kind_of(const UiLocalEvent& event) {
  return codecs::TagInfo<UiLocalEvent>::texts[event.index()];
}

}  // namespace brivane::records
