/*
 * Holds a constraint as its text plus three parts: an interval, a preferred version and a latest
 * selector. Built from text alone it is lazy, and the parts are parsed when first needed;
 * factories that already know the parts build the eager form. Part accessors go through
 * `eagerRep`, which leads either form to a record with parts. Equality and hash use the text,
 * while ordering uses a version derived from the parts and cached.
 */
#include "pelorand/version/version_constraint.h"

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/version/version_parse.h"

namespace pelorand::version {

// Copies of a constraint share one record, so a parse or key computed through one copy serves the
// others. The form is fixed at construction by whether `parts` is set.
struct VersionConstraint::Rep {
  struct Parts {
    VersionInterval interval;
    std::optional<Version> preferred;
    std::optional<Latest> latest;
  };

  Rep(std::string text, std::optional<Parts> eagerParts)
      : asString(std::move(text)), parts(std::move(eagerParts)) {}
  Rep(const Rep&) = delete;
  Rep& operator=(const Rep&) = delete;

  bool lazy() const { return !parts; }

  std::string asString;
  std::optional<Parts> parts;  // empty for the lazy form
  // The lazy form's parse, on first use.
  util::Lazy<VersionConstraint> parsed0;

  // The result is held in this record's cache, so references into it depend on the record staying
  // alive.
  const VersionConstraint& parse() const {
    return parsed0.get([this] { return VersionParse::eagerVersionConstraint(asString); });
  }
  // The version that stands for this constraint in the ordering, filled by `compareKey`.
  util::Lazy<Version> key;

  // Equality and hash by the text alone, the same for both forms. The view of the eager form
  // is its four fields; the lazy form shows its text, and its parse once there is one.
  static constexpr auto lazyShape() {
    return util::record::shape("Lazy", PELORAND_FIELD(asString)).withHash([](const Rep& r) {
      return std::hash<std::string>()(r.asString);
    });
  }
  // The field readers dereference `parts` unchecked, so this shape may be used for element access
  // only on an eager record.
  static constexpr auto eagerShape() {
    return util::record::shape(
        "Eager", PELORAND_FIELD(asString),
        util::record::field("interval", [](const Rep& r) -> const auto& { return r.parts->interval; }),
        util::record::field("preferred", [](const Rep& r) -> const auto& { return r.parts->preferred; }),
        util::record::field("latest", [](const Rep& r) -> const auto& { return r.parts->latest; }));
  }
};


VersionConstraint::VersionConstraint() : rep_(empty0().rep_) {}

// Absent parts mark the lazy form. The text is stored without being examined.
VersionConstraint::VersionConstraint(std::string text)
    : rep_(std::make_shared<const Rep>(std::move(text), std::nullopt)) {}

VersionConstraint VersionConstraint::apply(std::string text) {
  return VersionConstraint(std::move(text));
}

VersionConstraint VersionConstraint::eager(std::string asString, VersionInterval interval,
                                           std::optional<Version> preferred,
                                           std::optional<Latest> latest) {
  return VersionConstraint(std::make_shared<const Rep>(
      std::move(asString),
      Rep::Parts{std::move(interval), std::move(preferred), latest}));
}

const VersionConstraint& VersionConstraint::empty0() {
  static const os::NeverDestroyed<VersionConstraint> instance(
      eager(std::string(), VersionInterval::belowEmpty(), std::nullopt, std::nullopt));
  return *instance;
}

VersionConstraint VersionConstraint::fromVersion(const Version& version) {
  // An empty text has to lead to the one empty constraint. An unbounded interval under the same
  // text would compare equal to it and yet have different parts.
  if (version.repr().empty()) return empty0();
  return eager(version.repr(), VersionInterval::unbounded(), version, std::nullopt);
}

VersionConstraint VersionConstraint::fromPreferred(std::string text, Version version) {
  if (text.empty()) return empty0();
  return eager(std::move(text), VersionInterval::unbounded(), std::move(version), std::nullopt);
}

VersionConstraint VersionConstraint::fromInterval(std::string text, VersionInterval interval) {
  return eager(std::move(text), std::move(interval), std::nullopt, std::nullopt);
}

VersionConstraint VersionConstraint::fromLatest(std::string text, Latest latest) {
  return eager(std::move(text), VersionInterval::unbounded(), std::nullopt, latest);
}

VersionConstraint VersionConstraint::from(VersionInterval interval,
                                          std::optional<Version> preferred,
                                          std::optional<Latest> latest) {
  // The text must be generated before the next line moves the parts away.
  std::string text = generateString(interval, preferred, latest);
  return eager(std::move(text), std::move(interval), std::move(preferred), latest);
}

std::string VersionConstraint::generateString(const VersionInterval& interval,
                                              const std::optional<Version>& preferred,
                                              const std::optional<Latest>& latest) {
  // The interval of the empty constraint is written as the empty text, so its parts give back the
  // text it was built with.
  if (!preferred && !latest) {
    return interval == VersionInterval::belowEmpty() ? std::string() : interval.repr();
  }
  // Example: preferred 1.5 with the stable selector gives "1.5;latest.stable". An unbounded
  // interval adds nothing; one whose text is "[1.0,2.0)" gives "[1.0,2.0)&1.5;latest.stable".
  std::string joined;
  if (preferred) joined = preferred->repr();
  if (latest) {
    if (preferred) joined += ';';
    joined += latest->asString();
  }
  if (interval == VersionInterval::unbounded()) return joined;
  return interval.repr() + "&" + joined;
}

const std::string& VersionConstraint::asString() const { return rep_->asString; }

// Follows at most one step, so the parser has to return an eager constraint; callers dereference
// `parts` without a check.
const VersionConstraint::Rep& VersionConstraint::eagerRep() const {
  return rep_->lazy() ? *rep_->parse().rep_ : *rep_;
}

const VersionInterval& VersionConstraint::interval() const { return eagerRep().parts->interval; }

const std::optional<Version>& VersionConstraint::preferred() const {
  return eagerRep().parts->preferred;
}

const std::optional<Latest>& VersionConstraint::latest() const { return eagerRep().parts->latest; }

bool VersionConstraint::isLazy() const { return rep_->lazy(); }

bool VersionConstraint::isParsed() const {
  // Looks at the cache without filling it, so asking never triggers a parse.
  return !rep_->lazy() || rep_->parsed0.ifComputed() != nullptr;
}

VersionConstraint VersionConstraint::parsed() const {
  return rep_->lazy() ? rep_->parse() : *this;
}

bool VersionConstraint::isValid() const {
  const Rep::Parts& p = *eagerRep().parts;
  if (!p.interval.isValid()) return false;
  if (!p.preferred) return true;
  const Version& v = *p.preferred;
  if (p.interval.contains(v)) return true;
  // A preferred version outside the interval is still accepted below the upper bound. With
  // "[1.0,2.0)", 0.9 is valid, while 2.0 (equal but excluded) and 2.5 are not.
  const std::optional<Version>& to = p.interval.to();
  if (!to) return true;
  int c = v.compare(*to);
  return c < 0 || (c == 0 && p.interval.toIncluded());
}

std::string VersionConstraint::generateString() const {
  const Rep::Parts& p = *eagerRep().parts;
  return generateString(p.interval, p.preferred, p.latest);
}

const Version& VersionConstraint::compareKey() const {
  // Parse first, so that no lock is held while parsing.
  const Rep::Parts& p = *eagerRep().parts;
  // Preferred version first, then the lower bound, then the empty version. So "[1.0,2.0)" is
  // ordered as 1.0 and comes before "1.5".
  return rep_->key.get([&] {
    if (p.preferred) return *p.preferred;
    if (p.interval.from()) return *p.interval.from();
    return Version();
  });
}

int VersionConstraint::compare(const VersionConstraint& other) const {
  // Zero does not mean equal: "[1.0,2.0)" and "[1.0,3.0)" share the key 1.0 but differ in text.
  return compareKey().compare(other.compareKey());
}

std::string VersionConstraint::toString() const {
  if (!rep_->lazy()) return util::text::framed("VersionConstraint.Eager", util::record::fieldTexts(Rep::eagerShape(), *rep_));
  // Printing must not cause a parse, so a lazy constraint without one shows "[unparsed]" in place
  // of its parts.
  const VersionConstraint* parsed = rep_->parsed0.ifComputed();
  if (!parsed) return util::text::framed("VersionConstraint.Lazy", {rep_->asString, "[unparsed]"});
  std::vector<std::string> texts = util::record::fieldTexts(Rep::eagerShape(), *parsed->rep_);
  // The text is the first field of the eager shape; this puts the constraint's own text there.
  texts.front() = rep_->asString;
  return util::text::framed("VersionConstraint.Lazy", texts);
}

std::string VersionConstraint::productPrefix() const {
  // The form decides, not the parse state: a lazy constraint keeps the "Lazy" view after parsing.
  // Arity and elements choose by the same test and must stay in step.
  return rep_->lazy() ? util::record::prefix(Rep::lazyShape(), *rep_) : util::record::prefix(Rep::eagerShape(), *rep_);
}
int VersionConstraint::productArity() const {
  return rep_->lazy() ? decltype(Rep::lazyShape())::kArity : decltype(Rep::eagerShape())::kArity;
}
util::record::Element VersionConstraint::productElement(int i) const {
  return rep_->lazy() ? util::record::element(Rep::lazyShape(), *rep_, i)
                      : util::record::element(Rep::eagerShape(), *rep_, i);
}

bool operator==(const VersionConstraint& a, const VersionConstraint& b) {
  // The lazy shape serves both forms here because its single field is the text, which makes a lazy
  // and an eager constraint of one text equal.
  return a.rep_ == b.rep_ || util::record::fieldsEqual(VersionConstraint::Rep::lazyShape(), *a.rep_, *b.rep_);
}

// Must use the same shape as equality, so that equal constraints hash alike.
std::size_t VersionConstraint::hash() const { return util::record::hash(Rep::lazyShape(), *rep_); }

}  // namespace pelorand::version
