/*
 * Builds data: URLs for HTML documents and works out which navigation command a load belongs to.
 * Commands wait in the pending list, oldest first; a starting load is matched to an entry by URL,
 * and the matched entry and those before it are dropped. A failed load or a kept document empties
 * the list and makes the newest navigation number the document's number.
 */
#include "quorlin/navigation.hpp"

namespace qrl {

std::string Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each started group of three bytes takes four characters, so 4 bytes reserve (4 + 2) / 3 * 4 =
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16) |
                      (std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                      std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left gives two characters and "==", two give three characters and "=".
  std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t v = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
    if (left == 2) v |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Must agree with what BuildHtmlDataUrl produces, as the limit is tested on this number before the
// encoding is done.
std::size_t HtmlDataUrlLength(std::size_t htmlBytes) {
  return kHtmlDataUrlPrefix.size() + 4 * ((htmlBytes + 2) / 3);
}

std::optional<std::string> BuildHtmlDataUrl(std::string_view html) {
  if (HtmlDataUrlLength(html.size()) > kMaxDataUrlLength) return std::nullopt;
  return std::string(kHtmlDataUrlPrefix) + Base64Encode(html);
}

std::string HtmlTooLargeMessage(std::size_t urlLength) {
  return "loadHtml document is too large for a data: URL (" + std::to_string(urlLength) +
         " characters encoded, limit " + std::to_string(kMaxDataUrlLength) + "); serve it with mapLocalHost";
}

namespace {
std::string_view DocumentPart(std::string_view url) {
  if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  if (url.size() > 1 && url.back() == '/') url.remove_suffix(1);
  return url;
}
}  // namespace

bool UrlEquals(std::string_view a, std::string_view b) { return DocumentPart(a) == DocumentPart(b); }

void NavigationTracker::MarkStarted(std::string_view url) {
  if (pending.empty()) return;
  auto& last = pending.back();
  if (last.url.empty() || UrlEquals(last.url, url)) last.started = true;
}

// Returns the number of the command that caused the load. A last entry with an empty URL matches
// whatever loads.
std::int32_t NavigationTracker::MatchLoadStart(std::string_view url) {
  if (pending.empty()) return navigation;
  const auto& last = pending.back();
  if (last.url.empty() || UrlEquals(last.url, url)) {
    pending.clear();
    return navigation;
  }
  // Earlier entries, newest first: the match and everything before it go.
  for (std::size_t i = pending.size() - 1; i-- > 0;) {
    if (pending[i].url.empty() || !UrlEquals(pending[i].url, url)) continue;
    // Copied out first, since the erase below destroys the entry.
    std::int32_t number = pending[i].number;
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    return number;
  }
  // No command asked for this URL, so the load is counted under the current number.
  pending.clear();
  return navigation;
}

void NavigationTracker::SettleOnFailure() {
  pending.clear();
  documentNavigation = navigation;
}

void NavigationTracker::SettleKept() {
  pending.clear();
  documentNavigation = navigation;
}

}  // namespace qrl
