/*
 * Adds missing names straight to `std`, so code written against the newer library compiles
 * unchanged, and picks most sections by feature-test macros, which is why the includes,
 * `<version>` among them, come before the checks. The searching algorithms share one loop that
 * applies the projection and then the predicate. Sorting, `unique` and the minimum and maximum go
 * to the classic `std` algorithms through a comparator that projects both sides. The callable
 * wrapper stores its target behind a small virtual interface on the heap, and the comparison
 * operators build on the `<=>` or `compare` of what they hold.
 */
#pragma once
// Fill-ins for a standard library that predates parts of C++23: the libc++ 14
// of the browser build. The browser build forces this header into every one
// of its units (-include); the native build never sees it. It supplies
// `std::expected` (through tl::expected), `std::move_only_function`, the
// `std::ranges` algorithms the code uses, `std::bit_cast`, three-way comparison of the
// library's strings, optionals, vectors and pairs (for defaulted `<=>`) and
// `pthread_getname_np`; nothing here is defined when the library already
// has it.

#include <pthread.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>
#include <version>

// ---- std::expected --------------------------------------------------------
#if !defined(__cpp_lib_expected)
#include <tl/expected.hpp>

namespace tl {
// std::unexpected decays its argument ("text" gives unexpected<const char*>).
template <class E>
unexpected(E) -> unexpected<E>;
}  // namespace tl

namespace std {
using tl::bad_expected_access;
using tl::expected;
using tl::unexpect;
using tl::unexpect_t;
using tl::unexpected;
}  // namespace std
#endif

// ---- std::move_only_function ------------------------------------------------
#if !defined(__cpp_lib_move_only_function)
namespace std {

// Declared but not defined: only plain `R(Args...)` signatures match the specialization below, so
// one with `const` or `noexcept` stays an incomplete type.
template <class Signature>
class move_only_function;

template <class R, class... Args>
class move_only_function<R(Args...)> {
 public:
  move_only_function() noexcept = default;
  move_only_function(nullptr_t) noexcept {}
  // The first condition keeps this template from taking over moves of the wrapper itself. The
  // second tests the decayed callable as an lvalue, because that is how `Model::call` invokes it.
  template <class F>
    requires(!is_same_v<remove_cvref_t<F>, move_only_function> && is_invocable_r_v<R, decay_t<F>&, Args...>)
  move_only_function(F&& f) {
    using Fn = decay_t<F>;
    // A null function or member pointer leaves the wrapper empty, so it tests false instead of
    // holding something that cannot be called.
    if constexpr (is_pointer_v<Fn> || is_member_pointer_v<Fn>) {
      if (f == nullptr) return;
    }
    holder_ = std::make_unique<Model<Fn>>(std::forward<F>(f));
  }
  // Moving hands over the heap object without touching the callable, so it cannot throw, and the
  // source is left empty.
  move_only_function(move_only_function&&) noexcept = default;
  move_only_function& operator=(move_only_function&&) noexcept = default;
  move_only_function& operator=(nullptr_t) noexcept {
    holder_.reset();
    return *this;
  }
  template <class F>
    requires(!is_same_v<remove_cvref_t<F>, move_only_function>)
  move_only_function& operator=(F&& f) {
    // The new target is built in a temporary first: if that throws, the current one stays in
    // place. After the swap the temporary destroys the old target.
    move_only_function(std::forward<F>(f)).swap(*this);
    return *this;
  }

  explicit operator bool() const noexcept { return holder_ != nullptr; }
  // Must not be called while empty, since `holder_` is dereferenced unchecked. The arguments go on
  // as `Args&&`, so a by-value `unique_ptr` argument passes through the virtual call without a
  // further move, and an lvalue reference stays one.
  R operator()(Args... args) { return holder_->call(std::forward<Args>(args)...); }
  void swap(move_only_function& other) noexcept { holder_.swap(other.holder_); }
  friend bool operator==(const move_only_function& f, nullptr_t) noexcept { return !f; }

 private:
  // The type-erased interface. Its destructor has to be virtual because `holder_` deletes the
  // `Model` through this base.
  struct Concept {
    virtual ~Concept() = default;
    virtual R call(Args&&... args) = 0;
  };
  template <class Fn>
  struct Model final : Concept {
    // `F` is deduced separately from `Fn`, so an lvalue callable is copied in and an rvalue is
    // moved in.
    template <class F>
    explicit Model(F&& f) : fn(std::forward<F>(f)) {}
    R call(Args&&... args) override {
      // With a void `R` the callable may still return something; it is dropped here, as returning
      // a value from a void function would not compile.
      if constexpr (is_void_v<R>) {
        std::invoke(fn, std::forward<Args>(args)...);
      } else {
        return std::invoke(fn, std::forward<Args>(args)...);
      }
    }
    Fn fn;
  };
  // Sole owner of the callable; null means empty. Nothing here copies `Fn`, which is why lambdas
  // with move-only captures are accepted.
  unique_ptr<Concept> holder_;
};

}  // namespace std
#endif

// ---- std::ranges algorithms -------------------------------------------------
// The range forms (and the iterator-pair forms) with projections, as function
// objects like the library's own.
#if !defined(__cpp_lib_ranges) || __cpp_lib_ranges < 201911L
namespace std::ranges {
namespace compat_detail {

// The loop behind the search functions; it returns `last` when nothing matches or the range is
// empty. Both ends share the type `It`, so a range whose sentinel has a different type does not
// fit. `pred` and `proj` are references to the caller's own copies, so callers pass named objects.
template <class It, class Pred, class Proj>
constexpr It find_if(It first, It last, Pred& pred, Proj& proj) {
  for (; first != last; ++first) {
    if (std::invoke(pred, std::invoke(proj, *first))) return first;
  }
  return first;
}

struct find_if_fn {
  template <input_iterator I, sentinel_for<I> S, class Pred, class Proj = identity>
  constexpr I operator()(I first, S last, Pred pred, Proj proj = {}) const {
    // The qualified name keeps argument-dependent lookup from adding other `find_if` functions as
    // candidates.
    return compat_detail::find_if(std::move(first), std::move(last), pred, proj);
  }
  template <input_range R, class Pred, class Proj = identity>
  constexpr iterator_t<R> operator()(R&& r, Pred pred, Proj proj = {}) const {
    return compat_detail::find_if(ranges::begin(r), ranges::end(r), pred, proj);
  }
};

struct find_fn {
  template <input_iterator I, sentinel_for<I> S, class T, class Proj = identity>
  constexpr I operator()(I first, S last, const T& value, Proj proj = {}) const {
    // Receives the element after projection, so `value` is compared with the projected part, not
    // the whole element.
    auto pred = [&](auto&& e) { return e == value; };
    return compat_detail::find_if(std::move(first), std::move(last), pred, proj);
  }
  template <input_range R, class T, class Proj = identity>
  constexpr iterator_t<R> operator()(R&& r, const T& value, Proj proj = {}) const {
    auto pred = [&](auto&& e) { return e == value; };
    return compat_detail::find_if(ranges::begin(r), ranges::end(r), pred, proj);
  }
};

struct any_of_fn {
  template <input_iterator I, sentinel_for<I> S, class Pred, class Proj = identity>
  constexpr bool operator()(I first, S last, Pred pred, Proj proj = {}) const {
    // The iterators are copied rather than moved here, since `last` is needed again for the
    // comparison.
    return compat_detail::find_if(first, last, pred, proj) != last;
  }
  template <input_range R, class Pred, class Proj = identity>
  constexpr bool operator()(R&& r, Pred pred, Proj proj = {}) const {
    return compat_detail::find_if(ranges::begin(r), ranges::end(r), pred, proj) != ranges::end(r);
  }
};

struct all_of_fn {
  template <input_range R, class Pred, class Proj = identity>
  constexpr bool operator()(R&& r, Pred pred, Proj proj = {}) const {
    // Searches for the first element that fails. With {2, 4, 5} and an is-even test the search
    // stops at 5, short of the end, so the answer is false; an empty range gives true.
    auto negated = [&](auto&& e) { return !std::invoke(pred, std::forward<decltype(e)>(e)); };
    return compat_detail::find_if(ranges::begin(r), ranges::end(r), negated, proj) == ranges::end(r);
  }
  template <input_iterator I, sentinel_for<I> S, class Pred, class Proj = identity>
  constexpr bool operator()(I first, S last, Pred pred, Proj proj = {}) const {
    return (*this)(ranges::subrange(first, last), std::move(pred), std::move(proj));
  }
};

struct none_of_fn {
  template <input_range R, class Pred, class Proj = identity>
  constexpr bool operator()(R&& r, Pred pred, Proj proj = {}) const {
    // No match means the search ran to the end, so an empty range gives true.
    return compat_detail::find_if(ranges::begin(r), ranges::end(r), pred, proj) == ranges::end(r);
  }
  template <input_iterator I, sentinel_for<I> S, class Pred, class Proj = identity>
  constexpr bool operator()(I first, S last, Pred pred, Proj proj = {}) const {
    return compat_detail::find_if(first, last, pred, proj) == last;
  }
};

struct count_if_fn {
  template <input_range R, class Pred, class Proj = identity>
  constexpr range_difference_t<R> operator()(R&& r, Pred pred, Proj proj = {}) const {
    // Counting has no early exit: it visits the whole range, and the result is signed, being the
    // range's difference type.
    range_difference_t<R> n = 0;
    for (auto&& e : r) {
      if (std::invoke(pred, std::invoke(proj, e))) ++n;
    }
    return n;
  }
};

struct count_fn {
  template <input_range R, class T, class Proj = identity>
  constexpr range_difference_t<R> operator()(R&& r, const T& value, Proj proj = {}) const {
    range_difference_t<R> n = 0;
    for (auto&& e : r) {
      if (std::invoke(proj, e) == value) ++n;
    }
    return n;
  }
};

struct equal_fn {
  template <input_range R1, input_range R2, class Pred = ranges::equal_to, class Proj1 = identity,
            class Proj2 = identity>
  constexpr bool operator()(R1&& a, R2&& b, Pred pred = {}, Proj1 p1 = {}, Proj2 p2 = {}) const {
    auto i = ranges::begin(a);
    auto j = ranges::begin(b);
    // Stops at the shorter range, with no size needed beforehand. For {1, 2} against {1, 2, 3} the
    // loop ends after two equal pairs with only `i` at its end, so the final check returns false.
    for (; i != ranges::end(a) && j != ranges::end(b); ++i, ++j) {
      if (!std::invoke(pred, std::invoke(p1, *i), std::invoke(p2, *j))) return false;
    }
    return i == ranges::end(a) && j == ranges::end(b);
  }
};

// Comparison of projected elements for the classic algorithms.
template <class Comp, class Proj>
struct projected_less {
  // References, so the copies that a classic algorithm makes of its comparator stay cheap and
  // share one `comp` and `proj`. The object must not outlive the call that owns those two.
  Comp& comp;
  Proj& proj;
  template <class A, class B>
  constexpr bool operator()(A&& a, B&& b) const {
    // Returns whatever `comp` says, so it serves as an ordering for the sorts and as an equality
    // test for `unique`.
    return std::invoke(comp, std::invoke(proj, std::forward<A>(a)), std::invoke(proj, std::forward<B>(b)));
  }
};

struct sort_fn {
  template <random_access_range R, class Comp = ranges::less, class Proj = identity>
  constexpr iterator_t<R> operator()(R&& r, Comp comp = {}, Proj proj = {}) const {
    // `comp` must be a strict weak ordering on the projected values, and elements that compare
    // equal may end up in any order.
    std::sort(ranges::begin(r), ranges::end(r), projected_less<Comp, Proj>{comp, proj});
    return ranges::end(r);
  }
  template <random_access_iterator I, class Comp = ranges::less, class Proj = identity>
  constexpr I operator()(I first, I last, Comp comp = {}, Proj proj = {}) const {
    std::sort(first, last, projected_less<Comp, Proj>{comp, proj});
    return last;
  }
};

// Keeps elements with equal keys in their original order. Unlike the other function objects it is
// not `constexpr`, as `std::stable_sort` is not in C++20.
struct stable_sort_fn {
  template <random_access_range R, class Comp = ranges::less, class Proj = identity>
  iterator_t<R> operator()(R&& r, Comp comp = {}, Proj proj = {}) const {
    std::stable_sort(ranges::begin(r), ranges::end(r), projected_less<Comp, Proj>{comp, proj});
    return ranges::end(r);
  }
  template <random_access_iterator I, class Comp = ranges::less, class Proj = identity>
  I operator()(I first, I last, Comp comp = {}, Proj proj = {}) const {
    std::stable_sort(first, last, projected_less<Comp, Proj>{comp, proj});
    return last;
  }
};

struct unique_fn {
  template <forward_range R, class Comp = ranges::equal_to, class Proj = identity>
  constexpr subrange<iterator_t<R>> operator()(R&& r, Comp comp = {}, Proj proj = {}) const {
    // Removes adjacent repeats only, so equal elements must already be neighbours. {1, 1, 2, 2, 3}
    // becomes 1, 2, 3 followed by two leftovers, and the returned subrange is that tail, ready to
    // be passed to `erase`.
    auto kept = std::unique(ranges::begin(r), ranges::end(r), projected_less<Comp, Proj>{comp, proj});
    return {kept, ranges::end(r)};
  }
};

struct reverse_fn {
  template <bidirectional_range R>
  constexpr iterator_t<R> operator()(R&& r) const {
    std::reverse(ranges::begin(r), ranges::end(r));
    return ranges::end(r);
  }
};

struct replace_fn {
  template <input_range R, class T1, class T2, class Proj = identity>
  constexpr iterator_t<R> operator()(R&& r, const T1& old_value, const T2& new_value, Proj proj = {}) const {
    for (auto&& e : r) {
      // The projection is used for the test only; the assignment overwrites the whole element, so
      // `new_value` must be assignable to it.
      if (std::invoke(proj, e) == old_value) e = new_value;
    }
    return ranges::end(r);
  }
};

struct min_element_fn {
  template <forward_range R, class Comp = ranges::less, class Proj = identity>
  constexpr iterator_t<R> operator()(R&& r, Comp comp = {}, Proj proj = {}) const {
    // Gives the first of several equal minima, and the end iterator for an empty range, so check
    // before dereferencing.
    return std::min_element(ranges::begin(r), ranges::end(r), projected_less<Comp, Proj>{comp, proj});
  }
};

struct max_element_fn {
  template <forward_range R, class Comp = ranges::less, class Proj = identity>
  constexpr iterator_t<R> operator()(R&& r, Comp comp = {}, Proj proj = {}) const {
    // Also gives the first among equals: for {3, 7, 7} the result points at index 1.
    return std::max_element(ranges::begin(r), ranges::end(r), projected_less<Comp, Proj>{comp, proj});
  }
};

}  // namespace compat_detail

// Being objects rather than functions, these can be passed as arguments, and `inline` makes them
// one entity across all units.
inline constexpr compat_detail::find_fn find{};
inline constexpr compat_detail::find_if_fn find_if{};
inline constexpr compat_detail::any_of_fn any_of{};
inline constexpr compat_detail::all_of_fn all_of{};
inline constexpr compat_detail::none_of_fn none_of{};
inline constexpr compat_detail::count_fn count{};
inline constexpr compat_detail::count_if_fn count_if{};
inline constexpr compat_detail::equal_fn equal{};
inline constexpr compat_detail::sort_fn sort{};
inline constexpr compat_detail::stable_sort_fn stable_sort{};
inline constexpr compat_detail::unique_fn unique{};
inline constexpr compat_detail::reverse_fn reverse{};
inline constexpr compat_detail::replace_fn replace{};
inline constexpr compat_detail::min_element_fn min_element{};
inline constexpr compat_detail::max_element_fn max_element{};

}  // namespace std::ranges
#endif

// ---- std::bit_cast ---------------------------------------------------------------
#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
  requires(sizeof(To) == sizeof(From) && is_trivially_copyable_v<To> && is_trivially_copyable_v<From>)
constexpr To bit_cast(const From& from) noexcept {
  // The builtin also works in constant evaluation, where `memcpy` could not be used. As an
  // example, 1.0f cast to a 32-bit unsigned integer gives 0x3F800000.
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif

// ---- operator<=> of library types -------------------------------------------
#if defined(_LIBCPP_VERSION) && !defined(__cpp_lib_three_way_comparison)
namespace std {

template <class C, class T, class A>
strong_ordering operator<=>(const basic_string<C, T, A>& a, const basic_string<C, T, A>& b) noexcept {
  // `compare` promises only the sign of its result, so the sign is mapped to an ordering rather
  // than the number being used.
  const int c = a.compare(b);
  return c < 0 ? strong_ordering::less : c > 0 ? strong_ordering::greater : strong_ordering::equal;
}

template <class C, class T>
strong_ordering operator<=>(basic_string_view<C, T> a, basic_string_view<C, T> b) noexcept {
  const int c = a.compare(b);
  return c < 0 ? strong_ordering::less : c > 0 ? strong_ordering::greater : strong_ordering::equal;
}

// The trailing return type removes this overload when the contained values have no `<=>`, and it
// sets the category, for example partial for `double`.
template <class T, class U>
auto operator<=>(const optional<T>& a, const optional<U>& b) -> decltype(*a <=> *b) {
  if (a && b) return *a <=> *b;
  // Reached when at least one side is empty: empty sorts before any value (false before true), and
  // two empties are equal.
  return bool(a) <=> bool(b);
}

// Lexicographic order. `a[0]` in the return type is never evaluated, so empty vectors are fine.
template <class T, class A>
auto operator<=>(const vector<T, A>& a, const vector<T, A>& b) -> decltype(a[0] <=> b[0]) {
  const auto n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // The first difference decides: {1, 3} is greater than {1, 2, 9}. An unordered result, as with
    // a NaN, also counts as not 0 and is returned at once.
    if (auto c = a[i] <=> b[i]; c != 0) return c;
  }
  // The common prefix is equal, so the shorter vector comes first: {1, 2} is less than {1, 2, 0}.
  return a.size() <=> b.size();
}

// The result takes the weaker category of the two members, so a pair of `int` and `double`
// compares as a partial ordering. `second` matters only when `first` is equal.
template <class T1, class T2>
auto operator<=>(const pair<T1, T2>& a, const pair<T1, T2>& b)
    -> common_comparison_category_t<decltype(a.first <=> b.first), decltype(a.second <=> b.second)> {
  if (auto c = a.first <=> b.first; c != 0) return c;
  return a.second <=> b.second;
}

}  // namespace std
#endif

// ---- pthread_getname_np -------------------------------------------------------
// The browser build has no threads of its own to name.
#if defined(__EMSCRIPTEN__)
extern "C" inline int pthread_getname_np(pthread_t, char* name, std::size_t size) {
  // Leaves a terminated empty string, so a caller that ignores the error code still reads a valid
  // name. A null or zero-sized buffer is not written to.
  if (name != nullptr && size > 0) name[0] = '\0';
  return ENOSYS;
}
#endif
