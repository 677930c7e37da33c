#include "harlen/golf/butterworth.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>

namespace harlen::golf {

namespace {

struct Section {
  std::array<double, 3> b;  // numerator
  std::array<double, 2> a;  // denominator without the leading 1
  bool first_order = false;
};

std::string number_text(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::vector<Section> design(std::uint32_t order, double cutoff, double fs) {
  const double k = 2.0 * fs;
  const double wc = k * std::tan(std::numbers::pi * cutoff / fs);
  std::vector<Section> out;
  for (std::uint32_t i = 0; i < order / 2; ++i) {
    const double theta = std::numbers::pi * (2.0 * i + order + 1.0) / (2.0 * order);
    const double b1 = -2.0 * std::cos(theta) * wc;
    const double b0 = wc * wc;
    const double d0 = k * k + b1 * k + b0;
    const double d1 = -2.0 * k * k + 2.0 * b0;
    const double d2 = k * k - b1 * k + b0;
    out.push_back({{b0 / d0, 2.0 * b0 / d0, b0 / d0}, {d1 / d0, d2 / d0}});
  }
  if (order % 2 == 1) {
    const double d0 = k + wc;
    out.push_back({{wc / d0, wc / d0, 0.0}, {(wc - k) / d0, 0.0}, true});
  }
  return out;
}

// Runs the cascade over `x` in place, from the steady state of a constant
// input equal to x[0].
void run(const std::vector<Section>& sos, std::vector<double>& x) {
  double level = x.front();
  for (const Section& s : sos) {
    const double gain = (s.b[0] + s.b[1] + s.b[2]) / (1.0 + s.a[0] + s.a[1]);
    const double y_ss = gain * level;
    double z1 = y_ss - s.b[0] * level;
    double z2 = s.b[2] * level - s.a[1] * y_ss;
    for (double& v : x) {
      const double in = v;
      const double y = s.b[0] * in + z1;
      z1 = s.b[1] * in - s.a[0] * y + z2;
      z2 = s.b[2] * in - s.a[1] * y;
      v = y;
    }
    level = y_ss;
  }
}

}  // namespace

std::expected<std::vector<double>, Error> filtfilt(const std::vector<double>& x, std::uint32_t order, double cutoff_hz,
                                                   double fs_hz) {
  const double nyquist = fs_hz / 2.0;
  if (order < 1 || order > 8 || !std::isfinite(fs_hz) || !(cutoff_hz > 0.0) || !(cutoff_hz < nyquist)) {
    return std::unexpected(Error::invalid_argument("Butterworth order " + std::to_string(order) + " at " +
                                                   number_text(cutoff_hz) + " Hz needs order 1-8 and 0 < cutoff < " +
                                                   number_text(nyquist) + " Hz"));
  }
  if (x.size() < 2) return x;
  const auto sos = design(order, cutoff_hz, fs_hz);
  const std::size_t n = x.size();
  const std::size_t pad = std::min(n - 1, 6 * sos.size() + 3);
  std::vector<double> ext;
  ext.reserve(n + 2 * pad);
  for (std::size_t i = pad; i >= 1; --i) ext.push_back(2.0 * x.front() - x[i]);
  ext.insert(ext.end(), x.begin(), x.end());
  for (std::size_t i = 1; i <= pad; ++i) ext.push_back(2.0 * x.back() - x[n - 1 - i]);
  run(sos, ext);
  std::reverse(ext.begin(), ext.end());
  run(sos, ext);
  std::reverse(ext.begin(), ext.end());
  return std::vector<double>(ext.begin() + static_cast<std::ptrdiff_t>(pad),
                             ext.begin() + static_cast<std::ptrdiff_t>(pad + n));
}

}  // namespace harlen::golf
