// The content coding chosen by a request's Accept-Encoding: weights read as
// q-values, the wildcard, identity's default, the old x-gzip name, entries
// that do not read, and several fields read as one list.

#include <utility>

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "brivane/app/actors/web/http/accept_encoding.hpp"

namespace {

namespace http = brivane::actors::web::http;
using http::Coding;

TEST(WebAcceptEncoding, WeightsOfACoding) {
  struct Case {
    std::string_view field;
    std::string_view coding;
    std::optional<int> weight;
  };
  const Case cases[] = {
      {"gzip", "gzip", 1000},
      {"GZip", "gzip", 1000},
      {"x-gzip", "gzip", 1000},
      {"deflate, gzip;q=0.5", "gzip", 500},
      {"gzip ; Q=0.125", "gzip", 125},
      {"gzip;q=0", "gzip", 0},
      {"gzip;q=0.", "gzip", 0},
      {"gzip;q=1.000", "gzip", 1000},
      {"gzip;q=0.001", "gzip", 1},
      {"br;q=1, gzip;q=0.8, *;q=0.1", "*", 100},
      {"deflate, br", "gzip", std::nullopt},
      {"", "gzip", std::nullopt},
      // Entries that do not read are left out; a later one still counts.
      {"gzip;q=1.5", "gzip", std::nullopt},
      {"gzip;q=0.0001", "gzip", std::nullopt},
      {"gzip;q=.5", "gzip", std::nullopt},
      {"gzip;q=-1", "gzip", std::nullopt},
      {"gzip;q=", "gzip", std::nullopt},
      {"gzip;level=9", "gzip", std::nullopt},
      {"gzip;q=0.5;q=1", "gzip", std::nullopt},
      {"gzip;q=2, gzip;q=0.3", "gzip", 300},
      // A list that breaks its syntax counts as far as it reads.
      {"gzip;q=0.5, @, br", "gzip", 500},
      {"br, @, gzip", "gzip", std::nullopt},
      // Named twice: the first weight.
      {"gzip;q=0.2, x-gzip", "gzip", 200},
      // Not a prefix match.
      {"gzipper, xgzip", "gzip", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::coding_weight(c.field, c.coding), c.weight) << "'" << c.field << "' for " << c.coding;
  }
}

TEST(WebAcceptEncoding, ChosenCoding) {
  struct Case {
    std::optional<std::string_view> field;
    Coding coding;
  };
  const Case cases[] = {
      {std::nullopt, Coding::identity},  // no field: no preference, the file as it is
      {"", Coding::identity},            // empty: no coding wanted
      {"gzip", Coding::gzip},
      {"gzip, deflate, br, zstd", Coding::gzip},  // what browsers send
      {"x-gzip", Coding::gzip},
      {"*", Coding::gzip},
      {"br", Coding::identity},
      {"gzip;q=0", Coding::identity},
      {"*;q=0.5, gzip;q=0", Coding::identity},
      {"gzip;q=0.5", Coding::gzip},  // identity, not named, comes last
      {"identity;q=1, gzip;q=0.5", Coding::identity},
      {"identity;q=0.5, gzip;q=0.5", Coding::gzip},  // a tie goes to the smaller form
      {"identity;q=0, gzip;q=0.1", Coding::gzip},
      {"*;q=0.2, identity;q=0.3", Coding::identity},
      {"identity", Coding::identity},
      {"identity;q=0", Coding::identity},  // nothing taken: as it is all the same
      {"gzip;q=1.5", Coding::identity},    // a weight that does not read
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::choose_coding(c.field), c.coding) << (c.field ? std::string(*c.field) : "(no field)");
  }
}

TEST(WebAcceptEncoding, SeveralFieldsReadAsOneList) {
  http::Request req{http::Verb::get, "/brivane-ui_bg.wasm", 11};
  EXPECT_EQ(http::choose_coding(req), Coding::identity);
  req.insert(http::beast_http::field::accept_encoding, "br");
  EXPECT_EQ(http::choose_coding(req), Coding::identity);
  req.insert(http::beast_http::field::accept_encoding, "gzip;q=0.4");
  EXPECT_EQ(http::choose_coding(req), Coding::gzip);
  req.insert(http::beast_http::field::accept_encoding, "identity;q=0.9");
  EXPECT_EQ(http::choose_coding(req), Coding::identity);
}

}  // namespace
