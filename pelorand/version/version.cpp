#include "pelorand/version/version.h"

#include <new>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::version {
namespace {

bool inLeadingRun(const VersionItem& item) {
  switch (item.kind()) {
    case VersionItem::Kind::Number:
    case VersionItem::Kind::BigNumber:
    case VersionItem::Kind::Min:
    case VersionItem::Kind::Max:
      return true;
    default:
      return false;
  }
}

// Length of the leading run of numbers, Min and Max, build metadata left out.
std::size_t leadingRun(std::span<const VersionItem> items) {
  std::size_t run = 0;
  for (const VersionItem& item : items) {
    if (item.isBuildMetadata()) continue;
    if (!inLeadingRun(item)) break;
    ++run;
  }
  return run;
}

// Walks an item list as the ordering sees it: build metadata skipped and `pad` zero items
// supplied right after the leading run, without building a new list.
class Cursor {
 public:
  Cursor(std::span<const VersionItem> items, std::size_t run, std::size_t pad)
      : items_(items), run_(run), pad_(pad) {
    skipMetadata();
  }

  const VersionItem* current() const {
    if (consumed_ == run_ && pad_ > 0) return &VersionItem::zero();
    return pos_ < items_.size() ? &items_[pos_] : nullptr;
  }

  void advance() {
    if (consumed_ == run_ && pad_ > 0) {
      --pad_;
      return;
    }
    ++pos_;
    ++consumed_;
    skipMetadata();
  }

 private:
  void skipMetadata() {
    while (pos_ < items_.size() && items_[pos_].isBuildMetadata()) ++pos_;
  }

  std::span<const VersionItem> items_;
  std::size_t run_;
  std::size_t pad_;
  std::size_t pos_ = 0;
  std::size_t consumed_ = 0;
};

// What is left of one list measured against nothing: its first non-empty item decides.
int compareRestToEmpty(Cursor& rest) {
  for (const VersionItem* item = rest.current(); item; rest.advance(), item = rest.current()) {
    if (!item->isEmpty()) return item->compareToEmpty();
  }
  return 0;
}

int compareLists(std::span<const VersionItem> x, std::size_t n, std::span<const VersionItem> y,
                 std::size_t m) {
  Cursor cx(x, n, m > n ? m - n : 0);
  Cursor cy(y, m, n > m ? n - m : 0);
  while (true) {
    const VersionItem* a = cx.current();
    const VersionItem* b = cy.current();
    if (!a && !b) return 0;
    if (!a) return -compareRestToEmpty(cy);
    if (!b) return compareRestToEmpty(cx);
    // Two empty items are both as good as no item at all, so they must be equivalent to
    // each other too: otherwise "1-rc-ga" and "1-rc-0" would each equal "1-rc" yet differ,
    // and sorting would be handed an inconsistent order.
    if (a->isNumber() && b->isNumber()) {
      // The common case, kept out of the general item comparison.
      if (a->numberValue() != b->numberValue()) return a->numberValue() < b->numberValue() ? -1 : 1;
    } else if (!(a->isEmpty() && b->isEmpty())) {
      int c = a->compare(*b);
      if (c != 0) return c;
    }
    cx.advance();
    cy.advance();
  }
}

}  // namespace

// The items live in the same block as the list header, so a comparison reaches them
// with one pointer hop from the record.
struct Version::ItemList {
  std::size_t size;
  std::size_t run;

  std::span<const Item> items() const {
    return {std::launder(reinterpret_cast<const Item*>(this + 1)), size};
  }

  static const ItemList* make(std::vector<Item> list) {
    static_assert(sizeof(ItemList) % alignof(Item) == 0);
    void* block = ::operator new(sizeof(ItemList) + list.size() * sizeof(Item));
    auto* header = new (block) ItemList{list.size(), leadingRun(list)};
    auto* slots = reinterpret_cast<Item*>(header + 1);
    for (std::size_t i = 0; i < list.size(); ++i) new (slots + i) Item(std::move(list[i]));
    return header;
  }

  static void destroy(const ItemList* list) {
    if (!list) return;
    for (const Item& item : list->items()) item.~Item();
    ::operator delete(const_cast<ItemList*>(list));
  }
};

void Version::ItemListFree::operator()(const ItemList* list) const { ItemList::destroy(list); }

Version::Version() {
  // Every default-constructed version shares one record of the empty text.
  static const os::NeverDestroyed<std::shared_ptr<const Rep>> empty(std::make_shared<const Rep>(std::string()));
  rep_ = *empty;
}

Version::Version(std::string repr) : rep_(std::make_shared<const Rep>(std::move(repr))) {}

const Version::ItemList& Version::itemList() const {
  return *rep_->items.get([this] { return ItemListPtr(ItemList::make(Tokenizer::items(rep_->repr))); });
}

std::span<const Version::Item> Version::items() const { return itemList().items(); }

std::vector<Version::Item> Version::items(std::string_view text) { return Tokenizer::items(text); }

int Version::compare(const Version& other) const {
  if (rep_ == other.rep_) return 0;
  const ItemList& x = itemList();
  const ItemList& y = other.itemList();
  return compareLists(x.items(), x.run, y.items(), y.run);
}

int Version::listCompare(std::span<const Item> x, std::span<const Item> y) {
  return compareLists(x, leadingRun(x), y, leadingRun(y));
}

bool Version::isEmpty() const {
  for (const Item& item : items()) {
    if (!item.isEmpty()) return false;
  }
  return true;
}

std::size_t Version::hashCode() const {
  return rep_->hash.get([this] { return util::record::hash(Rep::recordShape(), *rep_); });
}

std::string Version::toString() const { return util::record::text(Rep::recordShape(), *rep_); }
std::string Version::productPrefix() const { return util::record::prefix(Rep::recordShape(), *rep_); }
util::record::Element Version::productElement(int i) const {
  return util::record::element(Rep::recordShape(), *rep_, i);
}

}  // namespace pelorand::version
