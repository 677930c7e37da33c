#pragma once
// Which content coding an answer goes out in, of the file as it is and its
// gzip form, by the codings the client's Accept-Encoding fields take and the
// weights (q-values) they give them.
//
// - Without an Accept-Encoding field, and with an empty one, the answer goes
//   out as it is: a client that names no coding may not read any.
// - gzip (or its old name x-gzip, in any letter case) is taken when the
//   client gives it, or else `*`, a weight above 0 that is at least the one
//   it gives the file as it is: "identity", or else `*`; a client that names
//   neither takes the file as it is too, as its last choice (weight
//   0.001).
// - When the client takes neither (identity;q=0 and no gzip), the answer
//   goes out as it is all the same, as if it were not negotiated.
// - An entry whose weight does not read (no q-value, parameters other than
//   the weight) is left out, and the rest of the field still counts; a
//   field that breaks the list's syntax counts as far as it reads.
// A coding named twice counts with its first weight.

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <optional>
#include <string_view>

#include "brivane/app/actors/web/http/message.hpp"

namespace brivane::actors::web::http {

enum class Coding { identity, gzip };

// The weight in thousandths (0 to 1000) an Accept-Encoding value gives a
// coding, by its own entry only (case-insensitive; "gzip" also reads
// "x-gzip"); none when no entry that reads names it.
std::optional<int> coding_weight(std::string_view accept_encoding, std::string_view coding);

// The coding to answer in by an Accept-Encoding value; none for a request
// without the field.
Coding choose_coding(std::optional<std::string_view> accept_encoding);

// The same by the request's Accept-Encoding fields (several read as one
// list, in order).
Coding choose_coding(const Request& request);

}  // namespace brivane::actors::web::http
