#pragma once
// A visitor made of lambdas, for std::visit.

namespace skelder {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Spelled out: clang 16 does not deduce aggregate template arguments.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace skelder
