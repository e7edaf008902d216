/*
 * Implements the list as shared cells, each holding a name, the list behind it and a hash computed
 * when the cell is filled. Prepending adds one cell over an existing tail, and equality uses the
 * cached hashes to stop early.
 */
#include "pelorand/maven/custom_list.h"

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/version/utf16.h"

namespace pelorand::maven {

const CustomList& CustomList::Nil() {
  static const os::NeverDestroyed<CustomList> nil;
  return *nil;
}

CustomList CustomList::apply(const std::vector<std::string>& names) {
  CustomList out;
  // Goes backwards because each prepend becomes the new head.
  for (auto it = names.rbegin(); it != names.rend(); ++it) out = out.prepend(*it);
  return out;
}

std::string_view CustomList::head() const noexcept {
  return cell_ ? std::string_view(cell_->head) : std::string_view();
}

const CustomList& CustomList::tail() const {
  if (!cell_) throw NoSuchElement("tail of empty list");
  return cell_->tail;
}

CustomList CustomList::prepend(std::string_view name, std::int32_t nameHash) const {
  return CustomList(std::make_shared<Cell>(Cell{std::string(name), *this, consHash(nameHash, *this)}));
}

CustomList::~CustomList() {
  std::shared_ptr<Cell> cell = std::move(cell_);
  // While this list is the cell's only owner, take its tail before the cell goes.
  while (cell && cell.use_count() == 1) cell = std::move(cell->tail.cell_);
}

CustomList CustomList::CellPool::prepend(const CustomList& tail, std::string_view name, std::int32_t nameHash) {
  if (free_.empty()) return tail.prepend(name, nameHash);
  std::shared_ptr<Cell> cell = std::move(free_.back());
  free_.pop_back();
  cell->head.assign(name);
  cell->tail = tail;
  cell->hash = consHash(nameHash, tail);
  return CustomList(std::move(cell));
}

void CustomList::CellPool::pop(CustomList& list) {
  // Once the pointer has left `list`, a use count of 1 means that nobody else holds the cell.
  std::shared_ptr<Cell> cell = std::move(list.cell_);
  if (!cell) throw NoSuchElement("tail of empty list");
  list.cell_ = cell->tail.cell_;
  if (cell.use_count() != 1) return;
  // A pooled cell must not hold its old tail, or the outer cells would look shared and could not
  // be reused.
  cell->tail.cell_.reset();
  free_.push_back(std::move(cell));
}

std::string CustomList::path() const {
  std::vector<std::string_view> names;
  for (const Cell* c = cell_.get(); c != nullptr; c = c->tail.cell_.get()) names.push_back(c->head);
  std::string out;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!out.empty()) out += '/';
    out += *it;
  }
  return out;
}

bool operator==(const CustomList& a, const CustomList& b) noexcept {
  const CustomList::Cell* x = a.cell_.get();
  const CustomList::Cell* y = b.cell_.get();
  // Lists that share a tail stop at the first common cell; two ended lists meet at null.
  while (x != y) {
    if (x == nullptr || y == nullptr) return false;
    if (x->hash != y->hash || x->head != y->head) return false;
    x = x->tail.cell_.get();
    y = y->tail.cell_.get();
  }
  return true;
}

std::int32_t CustomList::nameHash(std::string_view name) noexcept {
  std::uint32_t h = 0;
  bool ascii = true;
  for (unsigned char c : name) {
    h = 31u * h + c;
    ascii &= c < 0x80;
  }
  // For ASCII, bytes and UTF-16 units are the same, so the first pass stands: "ab" gives 31 * 97 +
  // 98 = 3105.
  if (ascii) return static_cast<std::int32_t>(h);
  h = 0;
  version::detail::Utf16Reader units(name);
  for (char16_t u; units.next(u);) h = 31u * h + u;
  return static_cast<std::int32_t>(h);
}

std::size_t CustomListHash::spread(std::int32_t h) noexcept { return util::hashing::spread(h); }

bool CustomListEq::match(const CustomListProbe& p, const CustomList& l) noexcept {
  // The empty check comes first because tail() throws on an empty list, which would terminate the
  // program in a noexcept function.
  return !l.isEmpty() && l.hashCode() == p.hash && l.head() == p.head && l.tail() == p.tail;
}

}  // namespace pelorand::maven
