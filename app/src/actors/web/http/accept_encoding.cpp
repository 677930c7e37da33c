/*
 * Decides from a request's Accept-Encoding whether a response goes out as gzip or unchanged.
 * Repeated header fields are joined into one list, each coding is weighed in it with "*" as the
 * fallback, and the weights are compared. Weights are whole thousandths, so no floating point is
 * involved, and a missing weight is kept apart from a weight of zero, which is a refusal.
 */
#include "brivane/app/actors/web/http/accept_encoding.hpp"

#include <string>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace brivane::actors::web::http {

namespace {

// A q-value in thousandths: "0", "0.", "0.5", "0.125", "1", "1.000"; none
// for anything else.
std::optional<int> read_qvalue(std::string_view v) {
  if (v.empty() || (v[0] != '0' && v[0] != '1')) return std::nullopt;
  const bool one = v[0] == '1';
  int value = one ? 1000 : 0;
  if (v.size() == 1) return value;
  // Five characters allow at most three decimals, so scale is still at least 1 for the last digit.
  if (v[1] != '.' || v.size() > 5) return std::nullopt;
  int scale = 100;
  for (char c : v.substr(2)) {
    // After a leading 1 only zeros may follow, so no weight exceeds 1000. "0.25" adds 200 and 50
    // to give 250.
    if (c < '0' || c > '9' || (one && c != '0')) return std::nullopt;
    value += (c - '0') * scale;
    scale /= 10;
  }
  return value;
}

bool names(std::string_view entry, std::string_view coding) {
  auto same = [&](std::string_view a) { return boost::beast::iequals(to_beast(entry), to_beast(a)); };
  return same(coding) || (boost::beast::iequals(to_beast(coding), "gzip") && same("x-gzip"));
}

}  // namespace

std::optional<int> coding_weight(std::string_view accept_encoding, std::string_view coding) {
  for (const auto& [name, params] : boost::beast::http::ext_list(to_beast(accept_encoding))) {
    if (!names(to_std(name), coding)) continue;
    std::optional<int> weight = 1000;
    bool weighed = false;
    for (const auto& [key, value] : params) {
      // Only the weight may follow a coding, once.
      if (weighed || !boost::beast::iequals(key, "q")) {
        weight.reset();
        break;
      }
      weighed = true;
      weight = read_qvalue(to_std(value));
      if (!weight) break;
    }
    // An entry with a malformed weight is passed over and the search goes on: "gzip;q=2,
    // gzip;q=0.5" gives 500.
    if (weight) return weight;
  }
  return std::nullopt;
}

Coding choose_coding(std::optional<std::string_view> accept_encoding) {
  if (!accept_encoding) return Coding::identity;
  const auto any = coding_weight(*accept_encoding, "*");
  // "*" steps in only when gzip is not listed: "gzip;q=0, *" stays at 0.
  const int gzip = coding_weight(*accept_encoding, "gzip").or_else([&] { return any; }).value_or(0);
  // Unlisted identity weighs one thousandth, so any accepted gzip wins, even at q=0.001, because a
  // tie goes to gzip.
  const int identity = coding_weight(*accept_encoding, "identity").or_else([&] { return any; }).value_or(1);
  return gzip > 0 && gzip >= identity ? Coding::gzip : Coding::identity;
}

Coding choose_coding(const Request& request) {
  const auto [first, last] = request.equal_range(beast_http::field::accept_encoding);
  if (first == last) return Coding::identity;
  std::string joined;
  for (auto it = first; it != last; ++it) {
    if (!joined.empty()) joined += ',';
    joined += to_std(it->value());
  }
  return choose_coding(std::string_view(joined));
}

}  // namespace brivane::actors::web::http
