/*
 * Keeps publications as shared, interned Data records behind small handles. Building goes through
 * apply, which moves the four fields into a Data, hashes them and passes it to the cache of one
 * process-wide table; the with-methods copy the fields they keep and take the same path.
 * Comparison tries the shared pointer before the contents. Hash, text, arity and element access
 * all go by the one field list in recordShape.
 */
#include "pelorand/core/publication.h"

#include "pelorand/core/intern_cache.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::core {

struct Publication::Data {
  std::string name;
  Type type;
  Extension ext;
  Classifier classifier;
  std::int32_t hashCode;
  // Not listed in recordShape, so it has no part in the hash, equality or text.
  util::Lazy<bool> attributesHaveProperties;

  // The order here is the order of the fields in the text and of the indexes of productElement. A
  // field left out would be ignored by equality, so two differing values could be interned as one.
  static constexpr auto recordShape() {
    return util::record::shape("Publication", PELORAND_FIELD(name), PELORAND_FIELD(type), PELORAND_FIELD(ext),
                               PELORAND_FIELD(classifier));
  }

  Data(std::string n, Type t, Extension e, Classifier c)
      : name(std::move(n)), type(std::move(t)), ext(std::move(e)), classifier(std::move(c)) {
    // Runs in the body because it reads the members, which are complete by then; the parameters
    // have been moved from.
    hashCode = util::record::fieldsHash(recordShape(), *this);
  }
  // Carries the hash over instead of computing it again and leaves attributesHaveProperties unset
  // in the new object. Declaring this constructor also removes the implicit copy constructor, so a
  // Data can only be moved.
  Data(Data&& o) noexcept
      : name(std::move(o.name)),
        type(std::move(o.type)),
        ext(std::move(o.ext)),
        classifier(std::move(o.classifier)),
        hashCode(o.hashCode) {}

  std::size_t hash() const noexcept { return util::hashing::spread(hashCode); }
  bool operator==(const Data& o) const noexcept {
    // Differing hashes settle it cheaply; equal hashes may still collide, so the fields decide.
    return hashCode == o.hashCode && util::record::fieldsEqual(recordShape(), *this, o);
  }
};

namespace {
// The table and the empty publication come into being together, the latter as first entry.
struct PublicationTable {
  os::NeverDestroyed<InternCache<Publication::Data>> cache;
};
PublicationTable& table() {
  static os::NeverDestroyed<PublicationTable> t;
  return *t;
}
}  // namespace

Publication Publication::apply(std::string name, Type type, Extension ext, Classifier classifier) {
  return Publication(
      table().cache->cacheMethod(Data(std::move(name), std::move(type), std::move(ext), std::move(classifier))));
}

const Publication& Publication::empty() {
  // The comma operator drops the result of table() and keeps that of apply. Later calls return the
  // same object.
  static const os::NeverDestroyed<Publication> value(
      (table(), apply("", Type::empty(), Extension::empty(), Classifier::empty())));
  return *value;
}

const std::string& Publication::name() const noexcept { return d_->name; }
const Type& Publication::type() const noexcept { return d_->type; }
const Extension& Publication::ext() const noexcept { return d_->ext; }
const Classifier& Publication::classifier() const noexcept { return d_->classifier; }

// Passing the value already held leads apply back to the live instance, not to a second one.
Publication Publication::withType(Type type) const { return apply(d_->name, std::move(type), d_->ext, d_->classifier); }
Publication Publication::withExt(Extension ext) const { return apply(d_->name, d_->type, std::move(ext), d_->classifier); }
Publication Publication::withClassifier(Classifier classifier) const {
  return apply(d_->name, d_->type, d_->ext, std::move(classifier));
}

bool Publication::isEmpty() const noexcept {
  return d_->name.empty() && d_->type.value().empty() && d_->ext.value().empty() && d_->classifier.value().empty();
}

bool Publication::attributesHaveProperties() const {
  // The lambda searches type and classifier only, and a lone '$' is enough: type "a$b" gives true,
  // name "${x}" does not. The result belongs to the shared Data, so handles to the same instance
  // share it.
  return d_->attributesHaveProperties.get([this] {
    return d_->type.value().find('$') != std::string::npos || d_->classifier.value().find('$') != std::string::npos;
  });
}

std::int32_t Publication::hashCode() const noexcept { return d_->hashCode; }

// The pointer test is a shortcut; handles with different Data still compare by contents.
bool operator==(const Publication& a, const Publication& b) noexcept { return a.d_ == b.d_ || *a.d_ == *b.d_; }

std::strong_ordering operator<=>(const Publication& a, const Publication& b) noexcept {
  if (a.d_ == b.d_) return std::strong_ordering::equal;
  // Name decides first, then type, extension and classifier: ("a", "pom") sorts before ("b",
  // "jar"). Comparing with 0 turns the int of std::string::compare into an ordering.
  if (auto c = a.d_->name.compare(b.d_->name) <=> 0; c != 0) return c;
  if (auto c = a.d_->type <=> b.d_->type; c != 0) return c;
  if (auto c = a.d_->ext <=> b.d_->ext; c != 0) return c;
  return a.d_->classifier <=> b.d_->classifier;
}

std::string Publication::toString() const { return util::record::text(Data::recordShape(), *d_); }
// decltype only needs the type of the shape, so no shape is built here.
int Publication::productArity() noexcept { return decltype(Data::recordShape())::kArity; }
std::string Publication::productPrefix() const { return util::record::prefix(Data::recordShape(), *d_); }
util::record::Element Publication::productElement(int i) const {
  return util::record::element(Data::recordShape(), *d_, i);
}

std::size_t Publication::internedCount() { return table().cache->size(); }

}  // namespace pelorand::core
