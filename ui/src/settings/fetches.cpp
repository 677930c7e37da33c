/*
 * Numbers each settings fetch, waits for one at a time unless told to ask again, queues one
 * follow-up, and takes a document only if it is newer than the last taken.
 */
#include "brivane/ui/settings/fetches.hpp"

namespace brivane::ui::settings {

std::optional<std::uint64_t> SettingsFetches::ask(bool again) {
  if (out_ && !again) {
    queued_ = true;
    return std::nullopt;
  }
  queued_ = false;
  out_ = ++sent_;
  return out_;
}

SettingsFetches::Answer SettingsFetches::answered(std::uint64_t number, bool has_document) {
  Answer a;
  if (has_document && number > taken_ && number <= sent_) {
    taken_ = number;
    a.take = true;
  }
  if (out_ == number) {
    out_.reset();
    if (queued_) {
      queued_ = false;
      a.next = ask();
    }
  }
  return a;
}

}  // namespace brivane::ui::settings
