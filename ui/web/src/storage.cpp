#include "brivane/web/storage.hpp"

#include <emscripten.h>

#include <cstdlib>

namespace brivane::web {

namespace {

// A copy of the stored text on our heap (freed by the caller), or null when
// there is none or the storage is closed to the page (private windows).
EM_JS(char*, storage_get, (const char* key), {
  try {
    var value = window.localStorage.getItem(UTF8ToString(key));
    if (value === null) return 0;
    var size = lengthBytesUTF8(value) + 1;
    var out = _malloc(size);
    stringToUTF8(value, out, size);
    return out;
  } catch (e) {
    return 0;
  }
});

EM_JS(void, storage_set, (const char* key, const char* value), {
  try {
    window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value));
  } catch (e) {
  }
});

}  // namespace

std::optional<std::string> LocalStorage::read_text() const {
  char* text = storage_get(key_.c_str());
  if (text == nullptr) return std::nullopt;
  std::string out(text);
  std::free(text);
  return out;
}

void LocalStorage::write_text(const std::string& text) const { storage_set(key_.c_str(), text.c_str()); }

}  // namespace brivane::web
