// `CustomList`: the immutable singly linked list of element names, innermost first, that the
// streaming POM reader keeps as its path of open elements and that keys its element-path
// table. Prepending shares the tail; each cell caches its hash, so a table lookup never walks
// the path to hash it.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelorand::maven {

// Asking the empty list for its tail.
class NoSuchElement : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

class CustomList {
  struct Cell;

 public:
  // The hash of the empty list.
  static constexpr std::int32_t kNilHash = 78321;

  // The empty list.
  CustomList() = default;
  CustomList(const CustomList&) = default;
  CustomList(CustomList&&) noexcept = default;
  CustomList& operator=(const CustomList&) = default;
  CustomList& operator=(CustomList&&) noexcept = default;
  // Releases a long chain of cells one by one, so a deeply nested document cannot exhaust
  // the stack when its reader is dropped half-way.
  ~CustomList();
  static const CustomList& Nil();
  // The names in the same order, the first one as head.
  static CustomList apply(const std::vector<std::string>& names);

  bool isEmpty() const noexcept { return cell_ == nullptr; }
  // The innermost name; the empty list has none (empty text).
  std::string_view head() const noexcept;
  // Raises NoSuchElement "tail of empty list" on the empty list.
  const CustomList& tail() const;
  // `name :: this`, sharing this list as the tail.
  CustomList prepend(std::string_view name) const { return prepend(name, nameHash(name)); }
  // The same with the name's hash already known.
  CustomList prepend(std::string_view name, std::int32_t nameHash) const;

  // 31 * (31 + hash(head)) + hash(tail), wrapping; 78321 for the empty list.
  std::int32_t hashCode() const noexcept;

  // Cells a reader has popped and may reuse for its next pushes. A cell goes back to the pool
  // only when nothing else holds it, so no list that anyone can see ever changes.
  class CellPool {
   public:
    // `name :: tail`, in a reused cell when one is free.
    CustomList prepend(const CustomList& tail, std::string_view name, std::int32_t nameHash);
    // Replaces `list` by its tail, keeping its first cell for reuse when `list` was its only owner.
    void pop(CustomList& list);

   private:
    std::vector<std::shared_ptr<Cell>> free_;
  };

  // The names joined by '/', outermost first, for messages and tests ("project/groupId").
  std::string path() const;

  friend bool operator==(const CustomList& a, const CustomList& b) noexcept;

  // The polynomial text hash over the UTF-16 units of a UTF-8 name.
  static std::int32_t nameHash(std::string_view name) noexcept;
  // The hash of a cell with this head and tail, without building it.
  static std::int32_t consHash(std::string_view head, const CustomList& tail) noexcept {
    return consHash(nameHash(head), tail);
  }
  static std::int32_t consHash(std::int32_t headHash, const CustomList& tail) noexcept {
    return static_cast<std::int32_t>(31u * (31u + static_cast<std::uint32_t>(headHash)) +
                                     static_cast<std::uint32_t>(tail.hashCode()));
  }

 private:
  explicit CustomList(std::shared_ptr<Cell> cell) : cell_(std::move(cell)) {}

  // Never changed once built; not const only so that the destructor can unlink the chain.
  std::shared_ptr<Cell> cell_;
};

struct CustomList::Cell {
  std::string head;
  CustomList tail;
  std::int32_t hash;
};

inline std::int32_t CustomList::hashCode() const noexcept { return cell_ ? cell_->hash : kNilHash; }

// A path not yet built: a head name over an existing tail. Lets the table be asked for
// "name :: tail" (or "* :: tail") without allocating a cell.
struct CustomListProbe {
  std::string_view head;
  const CustomList& tail;
  std::int32_t hash;

  CustomListProbe(std::string_view h, const CustomList& t)
      : head(h), tail(t), hash(CustomList::consHash(h, t)) {}
  CustomListProbe(std::string_view h, std::int32_t headHash, const CustomList& t)
      : head(h), tail(t), hash(CustomList::consHash(headHash, t)) {}
};

struct CustomListHash {
  using is_transparent = void;
  std::size_t operator()(const CustomList& l) const noexcept { return spread(l.hashCode()); }
  std::size_t operator()(const CustomListProbe& p) const noexcept { return spread(p.hash); }
  static std::size_t spread(std::int32_t h) noexcept;
};

struct CustomListEq {
  using is_transparent = void;
  bool operator()(const CustomList& a, const CustomList& b) const noexcept { return a == b; }
  bool operator()(const CustomListProbe& p, const CustomList& l) const noexcept { return match(p, l); }
  bool operator()(const CustomList& l, const CustomListProbe& p) const noexcept { return match(p, l); }
  static bool match(const CustomListProbe& p, const CustomList& l) noexcept;
};

}  // namespace pelorand::maven

template <>
struct std::hash<pelorand::maven::CustomList> {
  std::size_t operator()(const pelorand::maven::CustomList& l) const noexcept {
    return pelorand::maven::CustomListHash::spread(l.hashCode());
  }
};
