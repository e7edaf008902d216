// Exclusion sets: which modules must be left out below a dependency, normalised from
// (organization, name) pairs in which "*" is a wildcard, so that whether a module is still
// allowed costs at most three hash lookups and two sets combine cheaply.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "pelorand/core/coordinates.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

using ExclusionPair = std::pair<Organization, ModuleName>;
using ExclusionSet = std::set<ExclusionPair>;

// Hash and equality of exclusion pairs that also look up (organization, name) text views,
// so that testing a module allocates nothing.
struct ExclusionPairHash {
  using is_transparent = void;
  std::size_t operator()(const ExclusionPair& p) const noexcept { return of(p.first.value(), p.second.value()); }
  std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const noexcept {
    return of(p.first, p.second);
  }
  static std::size_t of(std::string_view o, std::string_view n) noexcept {
    return util::hashing::spread(util::hashing::entry(util::hashing::ofString(o), util::hashing::ofString(n)));
  }
};
struct ExclusionPairEq {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return text(a.first) == text(b.first) && text(a.second) == text(b.second);
  }
  static std::string_view text(std::string_view s) noexcept { return s; }
  template <class T>
  static std::string_view text(const CoordinateText<T>& v) noexcept {
    return v.value();
  }
};

struct Exclusions {
  static const Organization& allOrganizations();  // "*"
  static const ModuleName& allNames();            // "*"
};

class MinimizedExclusions {
 public:
  using OrgSet = std::unordered_set<Organization>;
  using NameSet = std::unordered_set<ModuleName>;
  using PairSet = std::unordered_set<ExclusionPair, ExclusionPairHash, ExclusionPairEq>;
  using TextFunction = std::function<std::string(const std::string&)>;

  // The three cases: ExcludeNone and ExcludeAll are single shared instances; ExcludeSpecific
  // holds the excluded organizations, names and exact pairs (wildcards never stored).
  class ExclusionData {
   public:
    enum class Kind { ExcludeNone, ExcludeAll, ExcludeSpecific };

    static const ExclusionData& ExcludeNone();
    static const ExclusionData& ExcludeAll();
    static ExclusionData ExcludeSpecific(OrgSet byOrg, NameSet byModule, PairSet specific);

    Kind kind() const noexcept;
    // The sets of an ExcludeSpecific; empty for the two singletons.
    const OrgSet& byOrg() const noexcept;
    const NameSet& byModule() const noexcept;
    const PairSet& specific() const noexcept;

    // True when the module is still allowed.
    bool apply(const Organization& organization, const ModuleName& name) const;
    bool hasProperties() const;
    ExclusionData join(const ExclusionData& other) const;
    ExclusionData map(const TextFunction& f) const;
    std::size_t size() const noexcept;
    // Inclusion of the representations, not of the excluded modules.
    bool subsetOf(const ExclusionData& other) const;
    ExclusionSet toSet() const;

    std::int32_t hashCode() const;
    std::string toString() const;
    friend bool operator==(const ExclusionData& a, const ExclusionData& b);
    bool sameInstance(const ExclusionData& other) const noexcept { return n_ == other.n_; }

    // The field view of the case: ExcludeSpecific's three sets; none for the singletons.
    int productArity() const noexcept;
    util::record::Element productElement(int i) const;
    std::string productPrefix() const;
    util::record::Rules recordRules() const;

    struct Node;

   private:
    explicit ExclusionData(std::shared_ptr<const Node> n) : n_(std::move(n)) {}
    std::shared_ptr<const Node> n_;
  };

  // Nothing excluded / everything excluded; shared for the whole process.
  static const MinimizedExclusions& zero();
  static const MinimizedExclusions& one();

  // From pairs with "*" wildcards: no pair gives zero(), ("*", "*") gives one().
  static MinimizedExclusions apply(const ExclusionSet& pairs);
  explicit MinimizedExclusions(ExclusionData data);

  const ExclusionData& data() const noexcept;

  bool apply(const Organization& organization, const ModuleName& name) const { return data().apply(organization, name); }
  // Returns an operand itself when the joined data are that operand's very data.
  MinimizedExclusions join(const MinimizedExclusions& other) const;
  // The receiver itself for the two singletons.
  MinimizedExclusions map(const TextFunction& f) const;
  bool subsetOf(const MinimizedExclusions& other) const { return data().subsetOf(other.data()); }
  std::size_t size() const noexcept { return data().size(); }
  ExclusionSet toSet() const { return data().toSet(); }
  // util::text::show of toSet(), built once: every dependency that shares the value prints it.
  const std::string& setText() const;
  bool hasProperties() const { return data().hasProperties(); }
  bool isEmpty() const noexcept { return data().kind() == ExclusionData::Kind::ExcludeNone; }
  bool nonEmpty() const noexcept { return !isEmpty(); }

  std::int32_t hashCode() const;
  // "MinimizedExclusions(" + data + ")"
  std::string toString() const;
  friend bool operator==(const MinimizedExclusions& a, const MinimizedExclusions& b);
  bool sameInstance(const MinimizedExclusions& other) const noexcept { return r_ == other.r_; }

  static int productArity() noexcept;
  std::string productPrefix() const;
  util::record::Element productElement(int i) const;

  struct Rec;

 private:
  explicit MinimizedExclusions(std::shared_ptr<const Rec> r) : r_(std::move(r)) {}
  std::shared_ptr<const Rec> r_;
};

}  // namespace pelorand::core

PELORAND_RECORD_STD_HASH(pelorand::core::MinimizedExclusions)
PELORAND_RECORD_STD_HASH(pelorand::core::MinimizedExclusions::ExclusionData)
