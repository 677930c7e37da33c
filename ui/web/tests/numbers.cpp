// The number texts as the browser build writes and reads them, for
// numbers_check.py: one line per value, its bits in hex and its shortest
// text, then the count of texts that did not read back as the same bits.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "skelder/numconv.hpp"

int main() {
  std::vector<double> values = {0.0, 1.0, 0.1, 0.3, 1.0 / 3, 100.0, 1e5, 1e-5, 1e16, 1e17, 1e21, 1e22, 1e23,
                                5e-324, 2.2250738585072014e-308, std::numeric_limits<double>::max(), 9.5, 0.95,
                                123456789012345680000.0, 5e-310, 2.675, 1.005};
  for (int e = -1074; e <= 1023; e += 7) values.push_back(std::ldexp(1.0, e));
  std::mt19937_64 rng(20261227);
  while (values.size() < 20000) {
    const double d = std::bit_cast<double>(rng());
    if (std::isfinite(d)) values.push_back(d);
    values.push_back(static_cast<double>(rng() % 2000000) / 1000.0 - 1000.0);
  }
  int failures = 0;
  for (double v : values) {
    char buf[400];
    const auto r = skelder::num::to_chars(buf, buf + sizeof buf, v);
    *r.ptr = '\0';
    double back = 0;
    const auto read = skelder::num::from_chars(buf, r.ptr, back);
    if (read.ec != std::errc{} || read.ptr != r.ptr || std::bit_cast<std::uint64_t>(back) != std::bit_cast<std::uint64_t>(v)) {
      ++failures;
    }
    std::printf("%016llx %s\n", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(v)), buf);
  }
  std::printf("readback-failures %d\n", failures);
  return 0;
}
