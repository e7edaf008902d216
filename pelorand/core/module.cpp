/*
 * Builds and compares interned module values. `apply` checks the organization and name, wraps the
 * three fields in a `Data` that computes its hash, and passes that candidate to a process-wide
 * cache, which supplies the shared object behind the handle. The `with` methods, `copy` and `trim`
 * go through `apply` again, so a derived module is validated and interned like a new one. The text
 * methods build on each other, from `attributesStr` through `nameWithAttributes` to `repr`.
 */
#include "pelorand/core/module.h"

#include "pelorand/core/intern_cache.h"
#include "pelorand/core/validation.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/text/ascii.h"
#include "pelorand/util/record/lazy.h"

namespace pelorand::core {

struct Module::Data {
  Organization organization;
  ModuleName name;
  AttributeMap attributes;
  std::int32_t hashCode;
  util::Lazy<bool> hasProperties;

  // The text form is the repr ("org:name;k=v"), given by Module itself.
  static constexpr auto recordShape() {
    // Hashing, equality and the product accessors all read this list; `hashCode` and
    // `hasProperties` stay out because they are derived from the listed fields.
    return util::record::shape("Module", PELORAND_FIELD(organization), PELORAND_FIELD(name),
                               PELORAND_FIELD(attributes));
  }

  Data(Organization o, ModuleName n, AttributeMap a)
      : organization(std::move(o)), name(std::move(n)), attributes(std::move(a)) {
    // Runs after the members are filled: the parameters are moved from by now, so the hash must
    // come from `*this`.
    hashCode = util::record::fieldsHash(recordShape(), *this);
  }
  // Carries the hash over without recomputing it, while `hasProperties` starts out fresh in the
  // new object.
  Data(Data&& other) noexcept
      : organization(std::move(other.organization)),
        name(std::move(other.name)),
        attributes(std::move(other.attributes)),
        hashCode(other.hashCode) {}

  std::size_t hash() const noexcept { return util::hashing::spread(hashCode); }
  bool operator==(const Data& o) const noexcept {
    // Different hashes settle the answer at once; equal ones may be a collision, so the fields
    // still decide.
    return hashCode == o.hashCode && util::record::fieldsEqual(recordShape(), *this, o);
  }
};

namespace {
InternCache<Module::Data>& moduleCache() {
  static os::NeverDestroyed<InternCache<Module::Data>> cache;
  return *cache;
}
// The table exists from program start, as the other interning tables do.
[[maybe_unused]] const bool kModuleCacheReady = (moduleCache(), true);

}  // namespace

Module Module::apply(Organization organization, ModuleName name, AttributeMap attributes) {
  // Both checks come before the cache, so an invalid module never enters it. With "a/b" and "c\d"
  // the organization is the one reported.
  Validation::assertValid(organization.value(), "organization");
  Validation::assertValid(name.value(), "module name");
  return Module(moduleCache().cacheMethod(Data(std::move(organization), std::move(name), std::move(attributes))));
}

const Organization& Module::organization() const noexcept { return d_->organization; }
const ModuleName& Module::name() const noexcept { return d_->name; }
const Module::AttributeMap& Module::attributes() const noexcept { return d_->attributes; }

Module Module::withOrganization(Organization organization) const {
  return apply(std::move(organization), d_->name, d_->attributes);
}
Module Module::withName(ModuleName name) const { return apply(d_->organization, std::move(name), d_->attributes); }
Module Module::withAttributes(AttributeMap attributes) const {
  return apply(d_->organization, d_->name, std::move(attributes));
}
Module Module::copy(Organization organization, ModuleName name, AttributeMap attributes) const {
  return apply(std::move(organization), std::move(name), std::move(attributes));
}
Module Module::trim() const {
  // " org.example" and "lib\t" become "org.example" and "lib"; attributes keep their whitespace.
  return apply(Organization(std::string(util::ascii::trimSpaceAndControls(d_->organization.value()))),
               ModuleName(std::string(util::ascii::trimSpaceAndControls(d_->name.value()))),
               d_->attributes);
}

std::string Module::attributesStr() const {
  std::string out;
  for (const auto& [k, v] : d_->attributes) {  // the map is ordered by key
    // One finished pair leaves at least "=" in `out`, so the separator is right even after an
    // empty key and value.
    if (!out.empty()) out += ';';
    out += k;
    out += '=';
    out += v;
  }
  return out;
}

std::string Module::nameWithAttributes() const {
  if (d_->attributes.empty()) return d_->name.value();
  return d_->name.value() + ";" + attributesStr();
}

std::string Module::repr() const { return d_->organization.value() + ":" + nameWithAttributes(); }

bool Module::hasProperties() const {
  return d_->hasProperties.get([this] {
    // A bare '$' is enough: "$v" counts as much as "${name}".
    auto has = [](const std::string& s) { return s.find('$') != std::string::npos; };
    if (has(d_->organization.value()) || has(d_->name.value())) return true;
    for (const auto& [k, v] : d_->attributes) {
      if (has(k) || has(v)) return true;
    }
    return false;
  });
}

std::int32_t Module::hashCode() const noexcept { return d_->hashCode; }

bool operator==(const Module& a, const Module& b) noexcept { return a.d_ == b.d_ || *a.d_ == *b.d_; }

std::strong_ordering operator<=>(const Module& a, const Module& b) noexcept {
  if (a.d_ == b.d_) return std::strong_ordering::equal;
  if (auto c = a.d_->organization <=> b.d_->organization; c != 0) return c;
  if (auto c = a.d_->name <=> b.d_->name; c != 0) return c;
  // Maps compare pair by pair in key order, so a module without attributes sorts before the same
  // one with some.
  return a.d_->attributes <=> b.d_->attributes;
}

int Module::productArity() noexcept { return decltype(Data::recordShape())::kArity; }
std::string Module::productPrefix() const { return util::record::prefix(Data::recordShape(), *d_); }
util::record::Element Module::productElement(int i) const { return util::record::element(Data::recordShape(), *d_, i); }

std::size_t Module::internedCount() { return moduleCache().size(); }

}  // namespace pelorand::core
