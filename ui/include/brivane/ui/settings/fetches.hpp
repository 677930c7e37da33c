#pragma once
// The settings fetches' order: each fetch is numbered as it is sent, and a
// reply is taken only when it answers a later fetch than every reply taken,
// so that a late answer to an older request never overwrites a newer one.
// One fetch is out at a time; asks while it is out come as one more fetch
// once it is answered, however many there were. A fetch that stays out past
// the retry time is given up on (its reply is still taken if it is newest).

#include <cstdint>
#include <optional>

namespace brivane::ui::settings {

class SettingsFetches {
 public:
  // The number of the fetch to send now, or none when one is out (one more
  // is then sent once it is answered). `again`: the fetch out is given up
  // on, and a new one is sent at once.
  std::optional<std::uint64_t> ask(bool again = false);

  struct Answer {
    bool take = false;                 // the reply's document is to be loaded
    std::optional<std::uint64_t> next;  // the fetch to send now
  };
  // A fetch was answered: with a document, or not (a failure).
  Answer answered(std::uint64_t number, bool has_document);

  // What the fetches sent so far bring is older than what is known now (a
  // save's result): their replies are no longer taken.
  void supersede() { taken_ = sent_; }

  bool out() const { return out_.has_value(); }
  bool queued() const { return queued_; }

 private:
  std::uint64_t sent_ = 0;   // the last number given
  std::uint64_t taken_ = 0;  // the number of the last reply taken (or superseded)
  std::optional<std::uint64_t> out_;
  bool queued_ = false;
};

}  // namespace brivane::ui::settings
