// `NonEmptyList<T>`: a first element followed by the others, so that "at least one" is part
// of the type. The error list of a failed validation.
#pragma once

#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pelorand::util {

namespace detail {
// A debug text of a value: its stream form where it has one.
template <class T>
std::string debugText(const T& value) {
  if constexpr (requires(std::ostream& o) { o << value; }) {
    std::ostringstream out;
    out << value;
    return out.str();
  } else {
    return "<value>";
  }
}
}  // namespace detail

template <class T>
class NonEmptyList {
 public:
  explicit NonEmptyList(T head, std::vector<T> tail = {}) : head_(std::move(head)), tail_(std::move(tail)) {}

  const T& head() const { return head_; }
  const std::vector<T>& tail() const { return tail_; }
  std::size_t size() const { return 1 + tail_.size(); }

  // Every element, first one first.
  std::vector<T> toVector() const {
    std::vector<T> all;
    all.reserve(size());
    all.push_back(head_);
    all.insert(all.end(), tail_.begin(), tail_.end());
    return all;
  }

  friend bool operator==(const NonEmptyList&, const NonEmptyList&) = default;

  std::string toString() const {
    std::string s = "NonEmptyList(" + detail::debugText(head_);
    for (const auto& t : tail_) s += ", " + detail::debugText(t);
    return s + ")";
  }

 private:
  T head_;
  std::vector<T> tail_;
};

}  // namespace pelorand::util

template <class T>
struct std::hash<pelorand::util::NonEmptyList<T>> {
  std::size_t operator()(const pelorand::util::NonEmptyList<T>& list) const {
    std::size_t h = std::hash<T>()(list.head());
    for (const auto& t : list.tail()) h = h * 31 + std::hash<T>()(t);
    return h;
  }
};
