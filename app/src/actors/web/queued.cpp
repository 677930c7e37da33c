#include "queued.hpp"

#include <memory>
#include <utility>

#include "brivane/app/actors/web/heap.hpp"

namespace brivane::actors::web::detail {

const http::ByteBudget& queued_for_clients() {
  static const http::ByteBudget budget(kQueuedBytes, kClientQueuedBytes);
  return budget;
}

std::optional<http::Texts> queued(http::Texts texts, std::string_view client) {
  std::uint64_t bytes = 0;
  for (const auto& text : texts) bytes += text->size();
  auto hold = queued_for_clients().try_take(bytes, client);
  if (!hold) return std::nullopt;
  // What the texts held goes back to the system as they go: a snapshot's
  // text is one large block, and making it left as much in small ones.
  struct Owner {
    http::Texts texts;
    http::ByteBudget::Hold hold;
    ~Owner() {
      const auto bytes = hold.bytes();
      texts.clear();
      hold = {};
      if (bytes >= heap::kLargeAllocation) heap::passed(bytes);
    }
  };
  auto owner = std::make_shared<Owner>();
  owner->texts = texts;
  owner->hold = std::move(*hold);
  for (auto& text : texts) text = std::shared_ptr<const std::string>(owner, text.get());
  return texts;
}

}  // namespace brivane::actors::web::detail
