// One field list per record: equality, the 17/37 hash, the "Name(f1, f2, …)" text form and
// the field view (`productArity`, `productPrefix`, `productElement`) all come from it, so a
// field added later cannot be forgotten in one of them. Header-only on top of hashing.h and
// text_form.h, so that every library, the version model included, can use it.
//
// Adopting it takes three lines in the record:
//
//   class Point : public util::record::Derive<Point> {   // ==, hashCode, toString, field view
//    public:
//     ...
//    private:
//     friend util::record::Access;
//     static constexpr auto recordShape() {
//       return util::record::shape("Point", util::record::field("x", &Point::x_),
//                                  util::record::field("label", &Point::label_));
//     }
//     int x_;
//     std::string label_;
//   };
//   PELORAND_RECORD_STD_HASH(ns::Point)   // at global scope: std::hash through `spread`
//
// A field's getter is a data member pointer, an accessor pointer or a lambda taking the
// record. What is not listed (memos, lazy values, cached hashes) takes no part. Hooks, where
// a record keeps another rule:
//   field("module", &D::module).text([](const Module& m) { return m.repr(); })  // own field text
//   field("v", &D::v).hash([](const Version& v) { return hashing::ofString(v.repr()); })
//   shape(...).withEquality(f)   // f(a, b): text-only, pointer-first or identity equality
//   shape(...).withHash(f)       // f(r): a hash of the text alone, of the display name, ...
//   shape(...).withText(f)       // f(r): masked, reordered or conditional text forms
// Inside a hook, `fieldsEqual`, `fieldsHash` and `fieldsText` give the derived defaults. A
// cached hash is the record's own `hashCode` that computes `fieldsHash(*this)` once.
// A type takes part in field hashes by `hashCode()` (32 bits) or, when its own hash is
// something else, by a `fieldHash(const T&)` found by argument-dependent lookup.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ranges>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "pelorand/util/hashing.h"
#include "pelorand/util/text_form.h"

namespace pelorand::util::record {

// A record's field view was asked for a position it does not have; the message is the
// position in decimal.
class IndexOutOfBounds : public std::out_of_range {
 public:
  explicit IndexOutOfBounds(long long index) : std::out_of_range(std::to_string(index)) {}
};

// Lets the helper reach a record's private `recordShape()`: `friend util::record::Access;`.
struct Access {
  template <class R>
  static constexpr auto shapeOf() {
    return R::recordShape();
  }
};

// "Use the derived default" in place of a hook.
struct Default {};

namespace detail {

template <class T>
concept HasFieldHash = requires(const T& t) {
  { fieldHash(t) } -> std::convertible_to<std::int32_t>;
};
template <class T>
concept HasHashCode = requires(const T& t) {
  { t.hashCode() } -> std::same_as<std::int32_t>;
};
template <class T>
concept StringLike = std::convertible_to<const T&, std::string_view>;
template <class T>
concept MapLike = requires {
  typename T::key_type;
  typename T::mapped_type;
} && std::ranges::range<T>;
template <class T>
concept SetLike = requires { typename T::key_type; } && !MapLike<T> && std::ranges::range<T>;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

}  // namespace detail

// The hash a value of type T contributes as a field: `fieldHash` or `hashCode` when the type
// has one; Booleans 1231/1237; texts the 31-polynomial; options their value's hash or 0;
// pairs `hashing::entry`; maps and sets the order-free sum; other sequences the ordered
// 31-hash; shared pointers the object's address (identity).
template <class T>
std::int32_t hashOf(const T& v) {
  if constexpr (detail::HasFieldHash<T>) {
    return static_cast<std::int32_t>(fieldHash(v));
  } else if constexpr (detail::HasHashCode<T>) {
    return v.hashCode();
  } else if constexpr (std::same_as<T, bool>) {
    return hashing::ofBool(v);
  } else if constexpr (detail::StringLike<T>) {
    return hashing::ofString(std::string_view(v));
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<std::int32_t>(v);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int32_t>(v);
  } else if constexpr (detail::IsOptional<T>::value) {
    return v ? hashOf(*v) : 0;
  } else if constexpr (detail::IsPair<T>::value) {
    return hashing::entry(hashOf(v.first), hashOf(v.second));
  } else if constexpr (detail::IsSharedPtr<T>::value) {
    return static_cast<std::int32_t>(std::hash<const void*>{}(v.get()));
  } else if constexpr (detail::MapLike<T>) {
    hashing::Unordered h;
    for (const auto& [key, value] : v) h.add(hashing::entry(hashOf(key), hashOf(value)));
    return h.result();
  } else if constexpr (detail::SetLike<T>) {
    hashing::Unordered h;
    for (const auto& e : v) h.add(hashOf(e));
    return h.result();
  } else if constexpr (std::ranges::range<T>) {
    hashing::Ordered h;
    for (const auto& e : v) h.add(hashOf(e));
    return h.result();
  } else {
    static_assert(sizeof(T) == 0, "no field hash for this type: give it hashCode() or fieldHash()");
  }
}

// The text a value of type T contributes as a field: `text::show`.
template <class T>
std::string textOf(const T& v) {
  return text::show(v);
}

// One field: its name, how to read it from the record, and optional text and hash hooks.
template <class Get, class Text = Default, class Hash = Default>
struct Field {
  std::string_view name;
  Get get;
  Text textHook{};
  Hash hashHook{};

  // The same field with its own text (`f(value) -> std::string`).
  template <class F>
  constexpr Field<Get, F, Hash> text(F f) const {
    return {name, get, f, hashHook};
  }
  // The same field with its own hash (`f(value) -> std::int32_t`).
  template <class F>
  constexpr Field<Get, Text, F> hash(F f) const {
    return {name, get, textHook, f};
  }

  template <class R>
  decltype(auto) of(const R& r) const {
    return std::invoke(get, r);
  }
  template <class R>
  std::string textIn(const R& r) const {
    if constexpr (std::same_as<Text, Default>) {
      return textOf(of(r));
    } else {
      return std::string(std::invoke(textHook, of(r)));
    }
  }
  template <class R>
  std::int32_t hashIn(const R& r) const {
    if constexpr (std::same_as<Hash, Default>) {
      return hashOf(of(r));
    } else {
      return static_cast<std::int32_t>(std::invoke(hashHook, of(r)));
    }
  }
};

template <class Get>
constexpr Field<Get> field(std::string_view name, Get get) {
  return {name, get};
}

// A record's name, its fields in declaration order, and the record-level hooks.
template <class Fields, class Eq = Default, class Hash = Default, class Text = Default>
struct Shape {
  std::string_view name;
  Fields fields;
  Eq eqHook{};
  Hash hashHook{};
  Text textHook{};

  template <class F>
  constexpr Shape<Fields, F, Hash, Text> withEquality(F f) const {
    return {name, fields, f, hashHook, textHook};
  }
  template <class F>
  constexpr Shape<Fields, Eq, F, Text> withHash(F f) const {
    return {name, fields, eqHook, f, textHook};
  }
  template <class F>
  constexpr Shape<Fields, Eq, Hash, F> withText(F f) const {
    return {name, fields, eqHook, hashHook, f};
  }
};

template <class... F>
constexpr Shape<std::tuple<F...>> shape(std::string_view name, F... fields) {
  return {name, std::tuple<F...>{fields...}};
}

template <class R>
constexpr auto shapeOf() {
  return Access::shapeOf<R>();
}

template <class R>
using ShapeOf = decltype(shapeOf<R>());

template <class R>
constexpr int arity() {
  return static_cast<int>(std::tuple_size_v<decltype(shapeOf<R>().fields)>);
}

template <class R>
constexpr std::string_view prefix() {
  return shapeOf<R>().name;
}

namespace detail {
template <class Tuple>
struct AnyFieldText;
template <class... F>
struct AnyFieldText<std::tuple<F...>>
    : std::bool_constant<(!std::same_as<decltype(F::textHook), Default> || ...)> {};
}  // namespace detail

// Whether the record has its own text form (then its text need not list the fields).
template <class R>
inline constexpr bool hasOwnText = !std::same_as<decltype(ShapeOf<R>::textHook), Default>;
// Whether every field is shown by its own default text, so that each field change shows.
template <class R>
inline constexpr bool textShowsEveryField =
    !hasOwnText<R> && !detail::AnyFieldText<decltype(ShapeOf<R>::fields)>::value;

// The defaults, whatever hooks the record has.
template <class R>
bool fieldsEqual(const R& a, const R& b) {
  return std::apply([&](const auto&... f) { return ((f.of(a) == f.of(b)) && ...); }, shapeOf<R>().fields);
}

template <class R>
std::int32_t fieldsHash(const R& r) {
  hashing::Record h(prefix<R>());
  std::apply([&](const auto&... f) { (h.add(f.hashIn(r)), ...); }, shapeOf<R>().fields);
  return h.result();
}

template <class R>
std::vector<std::string> fieldTexts(const R& r) {
  return std::apply([&](const auto&... f) { return std::vector<std::string>{f.textIn(r)...}; },
                    shapeOf<R>().fields);
}

template <class R>
std::string fieldsText(const R& r) {
  return text::framed(prefix<R>(), fieldTexts(r));
}

// The record's rules: its hooks where it has them, else the defaults.
template <class R>
bool equal(const R& a, const R& b) {
  if constexpr (std::same_as<decltype(ShapeOf<R>::eqHook), Default>) {
    return fieldsEqual(a, b);
  } else {
    return std::invoke(shapeOf<R>().eqHook, a, b);
  }
}

template <class R>
decltype(auto) hash(const R& r) {
  if constexpr (std::same_as<decltype(ShapeOf<R>::hashHook), Default>) {
    return fieldsHash(r);
  } else {
    return std::invoke(shapeOf<R>().hashHook, r);
  }
}

template <class R>
std::string text(const R& r) {
  if constexpr (std::same_as<decltype(ShapeOf<R>::textHook), Default>) {
    return fieldsText(r);
  } else {
    return std::string(std::invoke(shapeOf<R>().textHook, r));
  }
}

// The field view. `visit(name, value)` is called with the field's own type; positions
// outside the record raise IndexOutOfBounds.
template <class R, class V>
void visitElement(const R& r, int i, V&& visit) {
  if (i < 0 || i >= arity<R>()) throw IndexOutOfBounds(i);
  int at = 0;
  std::apply([&](const auto&... f) { ((at++ == i ? (void)visit(f.name, f.of(r)) : (void)0), ...); },
             shapeOf<R>().fields);
}

template <class R, class V>
void forEachElement(const R& r, V&& visit) {
  std::apply([&](const auto&... f) { (visit(f.name, f.of(r)), ...); }, shapeOf<R>().fields);
}

template <class R>
std::string_view elementName(int i) {
  if (i < 0 || i >= arity<R>()) throw IndexOutOfBounds(i);
  std::string_view out;
  int at = 0;
  std::apply([&](const auto&... f) { ((at++ == i ? (void)(out = f.name) : (void)0), ...); }, shapeOf<R>().fields);
  return out;
}

// Field i as a T, or none when the field has another type.
template <class T, class R>
[[nodiscard]] std::optional<T> elementAs(const R& r, int i) {
  std::optional<T> out;
  visitElement(r, i, [&](std::string_view, const auto& value) {
    if constexpr (std::same_as<std::remove_cvref_t<decltype(value)>, T>) out = value;
  });
  return out;
}

// The members every record gets from its field list. A record that caches its hash, or
// compares interned handles by pointer first, declares its own `hashCode` or hooks.
template <class Derived>
class Derive {
 public:
  friend bool operator==(const Derived& a, const Derived& b) { return record::equal(a, b); }
  decltype(auto) hashCode() const { return record::hash(self()); }
  std::string toString() const { return record::text(self()); }

  static constexpr int productArity() noexcept { return arity<Derived>(); }
  static std::string productPrefix() { return std::string(prefix<Derived>()); }
  static std::string productElementName(int i) { return std::string(elementName<Derived>(i)); }
  template <class V>
  void productElement(int i, V&& visit) const {
    visitElement(self(), i, std::forward<V>(visit));
  }
  template <class T>
  [[nodiscard]] std::optional<T> productElementAs(int i) const {
    return elementAs<T>(self(), i);
  }

 private:
  const Derived& self() const noexcept { return static_cast<const Derived&>(*this); }
};

}  // namespace pelorand::util::record

// std::hash of a record through `spread` of its 32-bit hash; at global scope.
#define PELORAND_RECORD_STD_HASH(T)                                 \
  template <>                                                       \
  struct std::hash<T> {                                             \
    std::size_t operator()(const T& v) const {                      \
      return ::pelorand::util::hashing::spread(v.hashCode());       \
    }                                                               \
  };
