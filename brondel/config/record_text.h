// Text forms and hashes of this folder's records, built from each record's one field list
// (`fields()`, a tuple of references), so that a field added later cannot be missed in one
// of them. Options show as "Some(x)" or "None"; records and secrets show through their own
// `toString`, which hides what must stay hidden.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "pelorand/util/hashing.h"

namespace brondel::config::record {

inline std::string show(const std::string& s) { return s; }
inline std::string show(bool b) { return b ? "true" : "false"; }
template <class T>
  requires requires(const T& t) { t.toString(); }
std::string show(const T& t) {
  return t.toString();
}
template <class T>
std::string show(const std::optional<T>& o) {
  if (!o) return "None";
  std::string out = "Some(";
  out += show(*o);
  out += ')';
  return out;
}

inline std::int32_t hashOf(const std::string& s) { return pelorand::util::hashing::ofString(s); }
inline std::int32_t hashOf(bool b) { return pelorand::util::hashing::ofBool(b); }
template <class T>
  requires requires(const T& t) { t.hashCode(); }
std::int32_t hashOf(const T& t) {
  return t.hashCode();
}
template <class T>
std::int32_t hashOf(const std::optional<T>& o) {
  return o ? hashOf(*o) : 0;
}

// name + "(" + the fields' text forms joined by ", " + ")".
template <class Tuple>
std::string text(std::string_view name, const Tuple& fields) {
  std::string out(name);
  out += '(';
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        ((out += (first ? "" : ", "), out += show(f), first = false), ...);
      },
      fields);
  out += ')';
  return out;
}

template <class Tuple>
std::int32_t hash(std::string_view name, const Tuple& fields) {
  pelorand::util::hashing::Record h(name);
  std::apply([&](const auto&... f) { (h.add(hashOf(f)), ...); }, fields);
  return h.result();
}

}  // namespace brondel::config::record
