// The general text forms of values inside record text forms: texts as they are, Booleans as
// "true"/"false", options as "Some(x)"/"None", sequences as "List(a, b)", sets as "Set(a, b)",
// maps as "Map(k -> v)" and pairs as "(a,b)". Set and map entries are written in the order of
// their texts, so that a text form does not depend on hash-table order.
#pragma once

#include <algorithm>
#include <concepts>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pelorand::util::text {

template <class T>
concept HasToString = requires(const T& t) {
  { t.toString() } -> std::convertible_to<std::string>;
};

std::string show(const std::string& s);
std::string show(std::string_view s);
std::string show(const char* s);
std::string show(bool b);
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string show(T v) {
  return std::to_string(v);
}
template <HasToString T>
std::string show(const T& t) {
  return t.toString();
}
template <class T>
std::string show(const std::optional<T>& o);
template <class A, class B>
std::string show(const std::pair<A, B>& p);
template <class T, class A>
std::string show(const std::vector<T, A>& v);
template <class T, class C, class A>
std::string show(const std::set<T, C, A>& s);
template <class T, class H, class E, class A>
std::string show(const std::unordered_set<T, H, E, A>& s);
template <class K, class V, class C, class A>
std::string show(const std::map<K, V, C, A>& m);
template <class K, class V, class H, class E, class A>
std::string show(const std::unordered_map<K, V, H, E, A>& m);

// "prefix(" + items joined by ", " + ")".
std::string framed(std::string_view prefix, const std::vector<std::string>& items);
// "prefix(" + items joined by "," alone + ")": tuples ("(a,b)") and the records shown as they are.
std::string framedTight(std::string_view prefix, const std::vector<std::string>& items);

inline std::string show(const std::string& s) { return s; }
inline std::string show(std::string_view s) { return std::string(s); }
inline std::string show(const char* s) { return s; }
inline std::string show(bool b) { return b ? "true" : "false"; }

namespace detail {
inline std::string framedBy(std::string_view prefix, const std::vector<std::string>& items, std::string_view separator) {
  std::string out(prefix);
  out += '(';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += separator;
    out += items[i];
  }
  out += ')';
  return out;
}
}  // namespace detail

inline std::string framed(std::string_view prefix, const std::vector<std::string>& items) {
  return detail::framedBy(prefix, items, ", ");
}

inline std::string framedTight(std::string_view prefix, const std::vector<std::string>& items) {
  return detail::framedBy(prefix, items, ",");
}

// Texts are appended, not added to literals: g++ 12 warns falsely (-Wrestrict) about
// "literal" + temporary at -O3.
template <class T>
std::string show(const std::optional<T>& o) {
  if (!o) return "None";
  std::string out = "Some(";
  out += show(*o);
  out += ')';
  return out;
}

template <class A, class B>
std::string show(const std::pair<A, B>& p) {
  std::string out = "(";
  out += show(p.first);
  out += ',';
  out += show(p.second);
  out += ')';
  return out;
}

// "List(" + each item as `showItem` shows it, joined by ", " + ")".
template <class T, class A, class Show>
std::string listOf(const std::vector<T, A>& v, Show&& showItem) {
  std::vector<std::string> items;
  items.reserve(v.size());
  for (const auto& e : v) items.push_back(showItem(e));
  return framed("List", items);
}

template <class T, class A>
std::string show(const std::vector<T, A>& v) {
  return listOf(v, [](const auto& e) { return show(e); });
}

namespace detail {
template <class Range>
std::string sortedSet(const Range& r) {
  std::vector<std::string> items;
  for (const auto& e : r) items.push_back(show(e));
  std::sort(items.begin(), items.end());
  return framed("Set", items);
}
template <class Range>
std::string sortedMap(const Range& r) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& [k, v] : r) entries.emplace_back(show(k), show(v));
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> items;
  items.reserve(entries.size());
  for (auto& [k, v] : entries) items.push_back(k + " -> " + v);
  return framed("Map", items);
}
}  // namespace detail

template <class T, class C, class A>
std::string show(const std::set<T, C, A>& s) {
  return detail::sortedSet(s);
}
template <class T, class H, class E, class A>
std::string show(const std::unordered_set<T, H, E, A>& s) {
  return detail::sortedSet(s);
}
template <class K, class V, class C, class A>
std::string show(const std::map<K, V, C, A>& m) {
  return detail::sortedMap(m);
}
template <class K, class V, class H, class E, class A>
std::string show(const std::unordered_map<K, V, H, E, A>& m) {
  return detail::sortedMap(m);
}

}  // namespace pelorand::util::text
