// One field list per record: equality, the 17/37 hash, the "Name(f1, f2, …)" text form and
// the field view (`productArity`, `productPrefix`, `productElement`) all come from it, so a
// field added later cannot be forgotten in one of them. Header-only on top of hashing.h and
// text_form.h, so that every library, the version model included, can use it.
//
// A record with its fields as members derives from `Derive` and names them once:
//
//   class Point : public util::record::Derive<Point> {  // ==, hashCode, toString, field view
//    public:
//     Point(int x, std::string label) : x_(x), label_(std::move(label)) {}
//    private:
//     friend util::record::Access;
//     static constexpr auto recordShape() {
//       return util::record::shape("Point", util::record::field("x", &Point::x_),
//                                  util::record::field("label", &Point::label_));
//     }
//     int x_;
//     std::string label_;
//   };
//   PELORAND_RECORD_STD_HASH(ns::Point)  // at global scope: std::hash through `spread`
//
// Point(1, "a").toString() is "Point(1, a)"; its hash is hashing::Record("Point") over the
// fields' hashes (`hashOf`); productElement(1).get<std::string>() points at "a".
//
// A record whose fields sit in a storage struct defined in its .cpp (interned handles) puts
// the shape on that struct (`PELORAND_FIELD(name)` reads `r.name` from it, and from a lookup
// probe with the same member names) and defines its members in the .cpp with the
// shape-taking functions: `record::hash(shape, data)`, `record::text(shape, data)`,
// `record::element(shape, data, i)`, `record::fieldsEqual(shape, a, b)`. An aggregate that
// cannot have a base writes PELORAND_RECORD_MEMBERS(T) after its `recordShape()`; a class that
// keeps its own ==, hash and text (constexpr constants) writes PELORAND_RECORD_VIEW(T).
//
// Getters are data member pointers, accessor pointers or lambdas taking the record. What is
// not listed (memos, lazy values, cached hashes) takes no part. Hooks are captureless lambdas
// (never function pointers), where a record keeps another rule:
//   field("module", &D::module).text([](const Module& m) { return m.repr(); })  // field text
//   field("v", &D::v).hash([](const Version& v) { return hashing::ofString(v.repr()); })
//   field("repos", &D::repos).equal(sameRepos).hash(reposHash)  // by value behind pointers
//   shape(...).withEquality(f)   // f(a, b): text-only, pointer-first or identity equality
//   shape(...).withHash(f)       // f(r): the hash of the text alone, of a display name, ...;
//                                // or f(r, name, fieldHashes), as `ProductChain` does
//   shape(...).withText(f)       // f(r), or f(r, fieldTexts): masked, reordered or
//                                // conditional text forms
//   shape(...).withPrefix(f)     // f(r): a field-view name per form ("Eager", "Lazy")
// Sum types declare their cases once too. Cases that share one storage struct and differ by
// a kind list them with `cases(kindGetter, when(kind, shape)...)` (`constant(name)` for a case
// without fields, whose text is its name and hash its name's), and the record's members call
// that declaration's `equal`, `hash`, `text`, `arity`, `prefix`, `element` and `rules`. Cases
// held as a std::variant of records derive from `DeriveCases`, which visits the active one.
// Inside a hook, `fieldsEqual`, `fieldsHash` and `fieldsText` give the derived defaults. A
// cached hash is the record's own `hashCode` that computes `fieldsHash` once. A type takes
// part in field hashes by `hashCode()` (32 bits) or, when its own hash is something else,
// by a `fieldHash(const T&)` found by argument-dependent lookup. Kinds of an open hierarchy
// compared through their base (repositories, mirrors, credentials sources, rules) implement
// the base's `sameAs` with `record::sameAs` (below). testing/record_contract.h holds the
// typed test every record instantiates.
#pragma once

#include <compare>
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
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/text_form.h"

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
  // Whether R names its shape itself (records whose shape sits on a storage struct do not).
  template <class R>
  static constexpr bool hasShape() {
    return requires { R::recordShape(); };
  }
  // The std::variant of cases of a sum type (`DeriveCases`).
  template <class R>
  static const auto& casesOf(const R& r) noexcept {
    return r.recordCases();
  }
};

// "Use the derived default" in place of a hook.
struct Default {};

// The text and hash hook of a case without fields that stands for itself (`constant`): the
// text is the name alone, the hash that of the name's text.
struct NameAlone {};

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

// One field: its name, how to read it from the record, and optional text, hash and equality
// hooks. Hooks are captureless lambdas, so the field view can call them without the field.
template <class Get, class Text = Default, class Hash = Default, class Eq = Default>
struct Field {
  std::string_view name;
  Get get;
  Text textHook{};
  Hash hashHook{};
  Eq eqHook{};

  // The same field with its own text (`f(value) -> std::string`).
  template <class F>
  constexpr Field<Get, F, Hash, Eq> text(F f) const {
    static_assert(std::is_empty_v<F>, "field hooks are captureless lambdas, not function pointers");
    return {name, get, f, hashHook, eqHook};
  }
  // The same field with its own hash (`f(value) -> std::int32_t`).
  template <class F>
  constexpr Field<Get, Text, F, Eq> hash(F f) const {
    static_assert(std::is_empty_v<F>, "field hooks are captureless lambdas, not function pointers");
    return {name, get, textHook, f, eqHook};
  }
  // The same field with its own equality (`f(value, value) -> bool`), for values held by
  // pointer that compare by what they point at; the hash hook must agree with it.
  template <class F>
  constexpr Field<Get, Text, Hash, F> equal(F f) const {
    static_assert(std::is_empty_v<F>, "field hooks are captureless lambdas, not function pointers");
    return {name, get, textHook, hashHook, f};
  }

  template <class R>
  decltype(auto) of(const R& r) const {
    return std::invoke(get, r);
  }
  template <class A, class B>
  bool equalIn(const A& a, const B& b) const {
    if constexpr (std::same_as<Eq, Default>) {
      return of(a) == of(b);
    } else {
      return static_cast<bool>(Eq{}(of(a), of(b)));
    }
  }
  template <class T>
  static std::string textOfValue(const T& v) {
    if constexpr (std::same_as<Text, Default>) {
      return textOf(v);
    } else {
      return std::string(Text{}(v));
    }
  }
  template <class T>
  static std::int32_t hashOfValue(const T& v) {
    if constexpr (std::same_as<Hash, Default>) {
      return hashOf(v);
    } else {
      return static_cast<std::int32_t>(Hash{}(v));
    }
  }
  template <class R>
  std::string textIn(const R& r) const {
    return textOfValue(of(r));
  }
  template <class R>
  std::int32_t hashIn(const R& r) const {
    return hashOfValue(of(r));
  }
};

template <class Get>
constexpr Field<Get> field(std::string_view name, Get get) {
  return {name, get};
}

// A field read as `r.member` from any object that has it (a storage struct, a lookup probe).
#define PELORAND_FIELD(member) \
  ::pelorand::util::record::field(#member, [](const auto& r) -> const auto& { return r.member; })

// A record's name, its fields in declaration order, and the record-level hooks.
template <class Fields, class Eq = Default, class Hash = Default, class Text = Default, class Prefix = Default>
struct Shape {
  std::string_view name;
  Fields fields;
  Eq eqHook{};
  Hash hashHook{};
  Text textHook{};
  Prefix prefixHook{};

  // f(a, b): text-only, pointer-first or identity equality.
  template <class F>
  constexpr Shape<Fields, F, Hash, Text, Prefix> withEquality(F f) const {
    return {name, fields, f, hashHook, textHook, prefixHook};
  }
  // f(r): the record's hash when it is not the 17/37 chain over the fields.
  template <class F>
  constexpr Shape<Fields, Eq, F, Text, Prefix> withHash(F f) const {
    return {name, fields, eqHook, f, textHook, prefixHook};
  }
  // f(r): the record's own text form.
  template <class F>
  constexpr Shape<Fields, Eq, Hash, F, Prefix> withText(F f) const {
    return {name, fields, eqHook, hashHook, f, prefixHook};
  }
  // f(r): a field-view prefix that depends on the value (one name per form).
  template <class F>
  constexpr Shape<Fields, Eq, Hash, Text, F> withPrefix(F f) const {
    return {name, fields, eqHook, hashHook, textHook, f};
  }

  static constexpr bool kOwnEquality = !std::same_as<Eq, Default>;
  static constexpr bool kOwnHash = !std::same_as<Hash, Default>;
  static constexpr bool kOwnText = !std::same_as<Text, Default>;
  static constexpr int kArity = static_cast<int>(std::tuple_size_v<Fields>);
};

template <class... F>
constexpr Shape<std::tuple<F...>> shape(std::string_view name, F... fields) {
  return {name, std::tuple<F...>{fields...}};
}

// A case without fields, such as "ExcludeNone" or "Api": its text and field-view prefix are
// its name, its hash the name's text hash.
constexpr Shape<std::tuple<>, Default, NameAlone, NameAlone> constant(std::string_view name) {
  return {name, {}};
}

// Whether a record value keeps its own text form or hash rather than the derived
// "Name(f1, …)" and 17/37 chain; sum types answer for the case a value is.
struct Rules {
  bool ownText = false;
  bool ownHash = false;
};
template <class S>
constexpr Rules rulesOf() {
  return {S::kOwnText, S::kOwnHash};
}

template <class R>
constexpr auto shapeOf() {
  return Access::shapeOf<R>();
}

template <class R>
using ShapeOf = decltype(shapeOf<R>());

// One field of one record in the field view: its name, its value with its own type, and
// the text and hash it contributes to the record's.
class Element {
 public:
  template <class F, class T>
  static Element of(std::string_view name, const F&, const T& value) {
    Element e;
    e.name_ = name;
    e.value_ = &value;
    e.type_ = &typeid(T);
    e.text_ = [](const void* p) { return F::textOfValue(*static_cast<const T*>(p)); };
    e.hash_ = [](const void* p) { return F::hashOfValue(*static_cast<const T*>(p)); };
    return e;
  }

  std::string_view name() const noexcept { return name_; }
  // The value when the field has type T, else null. Valid while the record is.
  template <class T>
  const T* get() const noexcept {
    return *type_ == typeid(T) ? static_cast<const T*>(value_) : nullptr;
  }
  std::string text() const { return text_(value_); }
  std::int32_t hash() const { return hash_(value_); }

 private:
  Element() = default;
  std::string_view name_;
  const void* value_ = nullptr;
  const std::type_info* type_ = nullptr;
  std::string (*text_)(const void*) = nullptr;
  std::int32_t (*hash_)(const void*) = nullptr;
};

// Everything below takes the shape and the object that the shape's getters read.

template <class S, class A, class B>
bool fieldsEqual(const S& s, const A& a, const B& b) {
  return std::apply([&](const auto&... f) { return (f.equalIn(a, b) && ...); }, s.fields);
}

template <class S, class R>
std::int32_t fieldsHash(const S& s, const R& r) {
  hashing::Record h(s.name);
  std::apply([&](const auto&... f) { (h.add(f.hashIn(r)), ...); }, s.fields);
  return h.result();
}

template <class S, class R>
std::vector<std::string> fieldTexts(const S& s, const R& r) {
  return std::apply([&](const auto&... f) { return std::vector<std::string>{f.textIn(r)...}; }, s.fields);
}

template <class S, class R>
std::string fieldsText(const S& s, const R& r) {
  return text::framed(s.name, fieldTexts(s, r));
}

template <class S, class R>
bool equal(const S& s, const R& a, const R& b) {
  if constexpr (S::kOwnEquality) {
    return std::invoke(s.eqHook, a, b);
  } else {
    return fieldsEqual(s, a, b);
  }
}

template <class S, class R>
std::vector<std::int32_t> fieldHashes(const S& s, const R& r) {
  return std::apply([&](const auto&... f) { return std::vector<std::int32_t>{f.hashIn(r)...}; }, s.fields);
}

// The variant records' chain (`hashing::Product`) over the fields, for `withHash`.
struct ProductChain {
  template <class R>
  std::int32_t operator()(const R&, std::string_view name, const std::vector<std::int32_t>& hashes) const {
    hashing::Product h(name);
    for (std::int32_t x : hashes) h.add(x);
    return h.result();
  }
};

template <class S, class R>
decltype(auto) hash(const S& s, const R& r) {
  if constexpr (std::same_as<std::remove_cvref_t<decltype(s.hashHook)>, NameAlone>) {
    (void)r;
    return hashing::ofString(s.name);
  } else if constexpr (S::kOwnHash &&
                std::is_invocable_v<decltype(s.hashHook), const R&, std::string_view, std::vector<std::int32_t>>) {
    return std::invoke(s.hashHook, r, s.name, fieldHashes(s, r));
  } else if constexpr (S::kOwnHash) {
    return std::invoke(s.hashHook, r);
  } else {
    return fieldsHash(s, r);
  }
}

template <class S, class R>
std::string text(const S& s, const R& r) {
  if constexpr (std::same_as<std::remove_cvref_t<decltype(s.textHook)>, NameAlone>) {
    (void)r;
    return std::string(s.name);
  } else if constexpr (S::kOwnText) {
    if constexpr (std::is_invocable_v<decltype(s.textHook), const R&, std::vector<std::string>>) {
      return std::string(std::invoke(s.textHook, r, fieldTexts(s, r)));
    } else {
      return std::string(std::invoke(s.textHook, r));
    }
  } else {
    return fieldsText(s, r);
  }
}

template <class S, class R>
std::string prefix(const S& s, const R& r) {
  if constexpr (std::same_as<std::remove_cvref_t<decltype(s.prefixHook)>, Default>) {
    (void)r;
    return std::string(s.name);
  } else {
    return std::string(std::invoke(s.prefixHook, r));
  }
}

// Field i; positions outside the record raise IndexOutOfBounds. Getters must give
// references into the record here (member pointers, accessors returning const&).
template <class S, class R>
Element element(const S& s, const R& r, int i) {
  if (i < 0 || i >= S::kArity) throw IndexOutOfBounds(i);
  std::optional<Element> out;
  int at = 0;
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              if (at++ != i) return;
              const auto& value = f.of(r);
              static_assert(std::is_lvalue_reference_v<decltype(f.of(r))>,
                            "the field view needs getters that return references");
              out = Element::of(f.name, f, value);
            }(),
            ...);
      },
      s.fields);
  return *out;
}

// Field by field in declaration order, the first difference deciding; for records ordered
// that way.
template <class S, class R>
constexpr std::weak_ordering compareFields(const S& s, const R& a, const R& b) {
  std::weak_ordering out = std::weak_ordering::equivalent;
  std::apply(
      [&](const auto&... f) {
        ((out = out != 0 ? out : std::compare_weak_order_fallback(f.of(a), f.of(b))), ...);
      },
      s.fields);
  return out;
}

// One case of a sum type whose cases share one storage struct: the kind that selects it and
// its shape (`constant` for a case without fields).
template <class K, class S>
struct Case {
  K kind;
  S shape;
};
template <class K, class S>
constexpr Case<K, S> when(K kind, S shape) {
  return {kind, shape};
}

// The cases of such a sum type, in one declaration: `kindOf` reads the kind from the storage
// struct, and equality (same kind, then the case's fields), hash, text form and field view
// are those of the case the kind selects.
//
//   static constexpr auto recordCases() {
//     return record::cases(&Node::kind, record::when(Kind::Api, record::constant("Api")),
//                          record::when(Kind::Equals, record::shape("Equals", PELORAND_FIELD(value))));
//   }
template <class GetKind, class... C>
struct Cases {
  GetKind kindOf;
  std::tuple<C...> cases;

  // f(the shape of r's case); every case's call gives the same type.
  template <class R, class F>
  auto visit(const R& r, F&& f) const {
    const auto kind = std::invoke(kindOf, r);
    using Out = std::invoke_result_t<F&, const decltype(std::get<0>(cases).shape)&>;
    std::optional<Out> out;
    std::apply([&](const auto&... c) { ((!out && c.kind == kind ? (void)out.emplace(f(c.shape)) : (void)0), ...); },
               cases);
    if (!out) throw std::logic_error("a kind without a case");
    return *std::move(out);
  }
  template <class R>
  bool equal(const R& a, const R& b) const {
    return std::invoke(kindOf, a) == std::invoke(kindOf, b) &&
           visit(a, [&](const auto& s) { return record::equal(s, a, b); });
  }
  template <class R>
  std::int32_t hash(const R& r) const {
    return visit(r, [&](const auto& s) { return static_cast<std::int32_t>(record::hash(s, r)); });
  }
  template <class R>
  std::string text(const R& r) const {
    return visit(r, [&](const auto& s) { return record::text(s, r); });
  }
  template <class R>
  int arity(const R& r) const {
    return visit(r, [](const auto& s) { return std::remove_cvref_t<decltype(s)>::kArity; });
  }
  template <class R>
  std::string prefix(const R& r) const {
    return visit(r, [&](const auto& s) { return record::prefix(s, r); });
  }
  template <class R>
  Element element(const R& r, int i) const {
    return visit(r, [&](const auto& s) { return record::element(s, r, i); });
  }
  template <class R>
  Rules rules(const R& r) const {
    return visit(r, [](const auto& s) { return rulesOf<std::remove_cvref_t<decltype(s)>>(); });
  }
};
template <class GetKind, class... C>
constexpr Cases<GetKind, C...> cases(GetKind kindOf, C... cs) {
  return {kindOf, std::tuple<C...>{cs...}};
}

// The same, for a record whose shape is its own `recordShape()`.
template <class R>
bool equal(const R& a, const R& b) {
  return equal(shapeOf<R>(), a, b);
}
template <class R>
decltype(auto) hash(const R& r) {
  return hash(shapeOf<R>(), r);
}
template <class R>
std::string text(const R& r) {
  return text(shapeOf<R>(), r);
}
template <class R>
std::int32_t fieldsHash(const R& r) {
  return fieldsHash(shapeOf<R>(), r);
}
template <class R>
bool fieldsEqual(const R& a, const R& b) {
  return fieldsEqual(shapeOf<R>(), a, b);
}
template <class R>
std::string fieldsText(const R& r) {
  return fieldsText(shapeOf<R>(), r);
}

// The members every record gets from its field list. A record that caches its hash, or
// compares interned handles by pointer first, declares its own `hashCode` or hooks. Records
// whose fields live behind a pointer to a type defined in their .cpp define the same
// members there with the shape-taking functions above.
template <class Derived>
class Derive {
 public:
  friend bool operator==(const Derived& a, const Derived& b) { return record::equal(a, b); }
  decltype(auto) hashCode() const { return record::hash(self()); }
  std::string toString() const { return record::text(self()); }

  static constexpr int productArity() noexcept { return ShapeOf<Derived>::kArity; }
  std::string productPrefix() const { return record::prefix(shapeOf<Derived>(), self()); }
  Element productElement(int i) const { return element(shapeOf<Derived>(), self(), i); }

 private:
  const Derived& self() const noexcept { return static_cast<const Derived&>(*this); }
};

// Equality of open class hierarchies (repositories, mirrors, credentials sources): the base
// declares `virtual bool sameAs(const Base&) const` and `virtual std::int32_t hashCode() const`,
// and each kind that is a record implements them as
//   bool sameAs(const Base& other) const override { return util::record::sameAs(*this, other); }
//   std::int32_t hashCode() const override;  // util::record::hash(*this), in the .cpp
// (the hash's type is deduced from the shape, so its body sits where the shape is known).
// `other` is the same value when it is of the same class and equal to `self` as that record;
// comparing the dynamic classes keeps the relation symmetric.
template <class R, class Base>
bool sameAs(const R& self, const Base& other) {
  static_assert(std::is_base_of_v<Base, R> && std::is_polymorphic_v<Base>, "sameAs compares through a polymorphic base");
  return typeid(other) == typeid(self) && self == static_cast<const R&>(other);
}

// The members of a sum type held as a std::variant of records, which its private
// `recordCases()` returns: equality (same case, then the case's own), hash, text form and
// field view are the active case's.
template <class Derived>
class DeriveCases {
 public:
  friend bool operator==(const Derived& a, const Derived& b) { return a.casesOf() == b.casesOf(); }
  decltype(auto) hashCode() const {
    return visitCase([](const auto& c) { return c.hashCode(); });
  }
  std::string toString() const {
    return visitCase([](const auto& c) { return std::string(c.toString()); });
  }
  int productArity() const {
    return visitCase([](const auto& c) { return c.productArity(); });
  }
  std::string productPrefix() const {
    return visitCase([](const auto& c) { return c.productPrefix(); });
  }
  Element productElement(int i) const {
    return visitCase([i](const auto& c) { return c.productElement(i); });
  }
  Rules recordRules() const {
    return visitCase([](const auto& c) {
      using C = std::remove_cvref_t<decltype(c)>;
      if constexpr (requires { c.recordRules(); }) {
        return c.recordRules();
      } else {
        return rulesOf<ShapeOf<C>>();
      }
    });
  }

  // f(the active case).
  template <class F>
  decltype(auto) visitCase(F&& f) const {
    return std::visit(std::forward<F>(f), casesOf());
  }

 private:
  const auto& casesOf() const noexcept { return Access::casesOf(static_cast<const Derived&>(*this)); }
};

}  // namespace pelorand::util::record

// The same members as `Derive` gives, written into a class that cannot have a base (an
// aggregate built with braces). `T` is the class itself; place it after `recordShape()`.
#define PELORAND_RECORD_MEMBERS(T)                                                                            \
  friend bool operator==(const T& a, const T& b) { return ::pelorand::util::record::equal(a, b); }            \
  decltype(auto) hashCode() const { return ::pelorand::util::record::hash(*this); }                          \
  std::string toString() const { return ::pelorand::util::record::text(*this); }                             \
  PELORAND_RECORD_VIEW(T)

// Only the field view, for a class that keeps its own ==, hash and text members (constexpr
// constants, sum types); place it after `recordShape()`.
#define PELORAND_RECORD_VIEW(T)                                                                               \
  static constexpr int productArity() noexcept { return ::pelorand::util::record::ShapeOf<T>::kArity; }      \
  std::string productPrefix() const {                                                                         \
    return ::pelorand::util::record::prefix(::pelorand::util::record::shapeOf<T>(), *this);                   \
  }                                                                                                           \
  ::pelorand::util::record::Element productElement(int i) const {                                             \
    return ::pelorand::util::record::element(::pelorand::util::record::shapeOf<T>(), *this, i);               \
  }

// std::hash of a record through `spread` of its 32-bit hash; at global scope.
#define PELORAND_RECORD_STD_HASH(T)                                 \
  template <>                                                       \
  struct std::hash<T> {                                             \
    std::size_t operator()(const T& v) const {                      \
      return ::pelorand::util::hashing::spread(v.hashCode());       \
    }                                                               \
  };
