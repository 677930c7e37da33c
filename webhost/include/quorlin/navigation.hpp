#pragma once

// Navigation numbers: every document request of a view takes the next
// number and is settled by a load of its own starting, a failed load, or
// the report that the document stays as it is.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qrl {

inline constexpr std::size_t kMaxDataUrlLength = 2'097'152;
inline constexpr std::string_view kHtmlDataUrlPrefix = "data:text/html;charset=utf-8;base64,";

struct PendingNavigation {
  std::int32_t number = 0;
  std::string url;  // empty for reload, history steps and requests not carried out
  bool started = false;
};

std::string Base64Encode(std::string_view bytes);
std::size_t HtmlDataUrlLength(std::size_t htmlBytes);
// The data URL of the document, or none when it is longer than the limit.
std::optional<std::string> BuildHtmlDataUrl(std::string_view html);
std::string HtmlTooLargeMessage(std::size_t urlLength);

// Same document: fragments dropped, one trailing slash of a text longer
// than one character dropped, then byte for byte.
bool UrlEquals(std::string_view a, std::string_view b);

// The pending list of one view and the matching of load starts to it.
class NavigationTracker {
 public:
  std::int32_t navigation = 1;
  std::int32_t documentNavigation = 1;
  std::int32_t resentNavigation = 0;
  std::deque<PendingNavigation> pending;

  void MarkStarted(std::string_view url);
  // The number a starting main-frame load belongs to; settles what it covers.
  std::int32_t MatchLoadStart(std::string_view url);
  // A failed (not aborted) load settles everything.
  void SettleOnFailure();
  // All settled with the current document.
  void SettleKept();
};

}  // namespace qrl
