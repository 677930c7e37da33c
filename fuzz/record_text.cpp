// Any bytes into the straight-from-text record reader, with path tracking.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "skelder/kinds.hpp"
#include "skelder/message.hpp"

// The text goes through four readings in turn, and a refusal by one does not stop the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace skelder;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto s = json::from_text_tracked<kinds::GameStroke>(text)) {
    // Only success of the second reading is demanded here; the two records are not compared.
    auto back = json::from_text<kinds::GameStroke>(json::to_json(*s));
    if (!back) std::abort();
  }
  (void)json::from_text<std::vector<message::SkpMessage>>(text);
  (void)json::from_text<kinds::GolferTurn>(text);
  if (auto v = json::from_text<json::Value>(text)) {
    json::Writer w;
    w.value(*v);
    // Text written from a value that was read must itself parse.
    if (!json::parse(w.str())) std::abort();
  }
  return 0;
}
