/*
 * Tests attribute values against matchers and reads matchers from requested text. A matcher is a
 * shared pointer to a constant Node, so copies share one node, and each factory fills only the
 * fields its kind uses. fromString splits the text into alternatives, turns each into a matcher
 * and wraps several in AnyOf; matches later switches on the kind to give a score or a refusal.
 * Equality, hash, record text and field view all go through the single case table in Node.
 */
#include "pelorand/core/variant_matcher.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "pelorand/core/errors.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand::core {

// One flat record serves all kinds: value belongs to Equals and EndsWith, minimumVersion and
// matchers to the kinds named after their use, and fields a kind doesn't use stay empty. A new
// kind needs an entry in the case table below as well as a branch in matches and repr.
struct VariantMatcher::Node {
  Kind kind;
  std::string value;
  std::optional<version::Version> minimumVersion;
  std::vector<VariantMatcher> matchers;

  static constexpr auto recordCases() {
    using util::record::when;
    return util::record::cases(
        &Node::kind, when(Kind::Api, util::record::constant("Api")),
        when(Kind::Runtime, util::record::constant("Runtime")),
        when(Kind::Equals, util::record::shape("Equals", PELORAND_FIELD(value))),
        when(Kind::EndsWith, util::record::shape("EndsWith", PELORAND_FIELD(value))),
        when(Kind::MinimumVersion,
             util::record::shape("MinimumVersion", util::record::field("minimumVersion", [](const Node& n) -> const auto& {
                                   // The dereference relies on the MinimumVersion factory, which
                                   // always sets this field; the table ties the accessor to that
                                   // kind.
                                   return *n.minimumVersion;
                                 }))),
        when(Kind::AnyOf, util::record::shape("AnyOf", PELORAND_FIELD(matchers))));
  }
};

namespace {

bool isWordOrSuffix(std::string_view v, std::string_view word) {
  if (v == word) return true;
  // The word must follow a '-': "java-api" has 8 characters, so for "api" index 8 - 3 - 1 = 4 is
  // checked and holds the '-', while "myapi" fails. The size test comes first because the unsigned
  // index would wrap around if both sizes were equal.
  return v.size() > word.size() && v.ends_with(word) && v[v.size() - word.size() - 1] == '-';
}

// Every character is a decimal digit (any Unicode decimal-digit character), text not empty.
bool allDecimalDigits(std::string_view s) {
  // The loop would accept an empty text, and an empty JVM version would then be read as a minimum
  // version instead of as Equals.
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (c < '0' || c > '9') return false;
      ++i;
      continue;
    }
    UChar32 cp;
    std::int32_t at = static_cast<std::int32_t>(i);
    // U8_NEXT moves the index past the whole sequence and sets cp negative for malformed UTF-8,
    // which counts as not a digit.
    U8_NEXT(s.data(), at, static_cast<std::int32_t>(s.size()), cp);
    if (cp < 0 || u_charType(cp) != U_DECIMAL_DIGIT_NUMBER) return false;
    i = static_cast<std::size_t>(at);
  }
  return true;
}

// The alternatives of a value: split at every "|" not taken by a backslash escape; the
// backslashes stay.
std::vector<std::string> alternatives(std::string_view value) {
  std::vector<std::string> out;
  std::string_view rest = value;
  for (;;) {
    std::size_t p = 0;
    bool separated = false;
    while (p < rest.size()) {
      if (rest[p] == '\\') {
        // Steps over the backslash and the character it protects, so a\|b|c splits into a\|b and
        // c. After a final backslash p ends one past the size, which is harmless because the loop
        // stops and p goes unused without a separator.
        p += 2;
      } else if (rest[p] == '|') {
        separated = true;
        break;
      } else {
        ++p;
      }
    }
    if (!separated) {
      // The remainder is added even when empty, so the result has at least one entry: "" gives one
      // empty text, and "a|" gives "a" and "".
      out.emplace_back(rest);
      return out;
    }
    out.emplace_back(rest.substr(0, p));
    rest = rest.substr(p + 1);
  }
}

VariantMatcher readAlternative(std::string_view name, const std::string& alternative) {
  if (name == "org.gradle.usage") {
    if (alternative == "runtime") return VariantMatcher::Runtime();
    if (alternative == "api") return VariantMatcher::Api();
  } else if (name == "org.gradle.jvm.version" && allDecimalDigits(alternative)) {
    return VariantMatcher::MinimumVersion(version::Version(alternative));
  }
  // Other names end here, and so do values without a special reading, such as the JVM version
  // "1.8", whose dot is not a digit.
  return VariantMatcher::Equals(alternative);
}

}  // namespace

const VariantMatcher& VariantMatcher::Api() {
  // Built once on first use, so every caller gets the same node and comparing two of them ends at
  // the pointer test of operator==.
  static const os::NeverDestroyed<VariantMatcher> value(
      VariantMatcher(std::make_shared<const Node>(Node{Kind::Api, {}, {}, {}})));
  return *value;
}
const VariantMatcher& VariantMatcher::Runtime() {
  static const os::NeverDestroyed<VariantMatcher> value(
      VariantMatcher(std::make_shared<const Node>(Node{Kind::Runtime, {}, {}, {}})));
  return *value;
}
VariantMatcher VariantMatcher::Equals(std::string value) {
  return VariantMatcher(std::make_shared<const Node>(Node{Kind::Equals, std::move(value), {}, {}}));
}
VariantMatcher VariantMatcher::EndsWith(std::string suffix) {
  return VariantMatcher(std::make_shared<const Node>(Node{Kind::EndsWith, std::move(suffix), {}, {}}));
}
VariantMatcher VariantMatcher::MinimumVersion(version::Version minimumVersion) {
  return VariantMatcher(std::make_shared<const Node>(Node{Kind::MinimumVersion, {}, std::move(minimumVersion), {}}));
}
VariantMatcher VariantMatcher::AnyOf(std::vector<VariantMatcher> matchers) {
  return VariantMatcher(std::make_shared<const Node>(Node{Kind::AnyOf, {}, {}, std::move(matchers)}));
}

VariantMatcher::Kind VariantMatcher::kind() const noexcept { return n_->kind; }
const std::string& VariantMatcher::value() const noexcept { return n_->value; }
const std::optional<version::Version>& VariantMatcher::minimumVersion() const noexcept { return n_->minimumVersion; }
const std::vector<VariantMatcher>& VariantMatcher::matchers() const noexcept { return n_->matchers; }

std::optional<std::int32_t> VariantMatcher::matches(std::string_view v) const {
  // A plain test scores 0 on success, so callers must check that a score is present, not that it
  // is nonzero.
  auto accept = [](bool ok) { return ok ? std::optional<std::int32_t>(0) : std::nullopt; };
  switch (n_->kind) {
    case Kind::Api: return accept(isWordOrSuffix(v, "api"));
    case Kind::Runtime: return accept(isWordOrSuffix(v, "runtime"));
    case Kind::Equals: return accept(v == n_->value);
    case Kind::EndsWith: return accept(v.ends_with(n_->value));
    // The value is read as a version too, so the order is that of versions and not of text.
    case Kind::MinimumVersion: return accept(version::Version(v).compare(*n_->minimumVersion) >= 0);
    case Kind::AnyOf: {
      const auto n = static_cast<std::int32_t>(n_->matchers.size());
      for (std::int32_t i = 0; i < n; ++i) {
        // Position alone sets the score and the inner score is dropped: of three alternatives, a
        // match on the first gives 2 and on the last 0. Without alternatives everything is
        // refused.
        if (n_->matchers[static_cast<std::size_t>(i)].matches(v)) return n - 1 - i;
      }
      return std::nullopt;
    }
  }
  throw CannotHappen();
}

std::string VariantMatcher::repr() const {
  switch (n_->kind) {
    case Kind::Api: return "api";
    case Kind::Runtime: return "runtime";
    case Kind::Equals: return n_->value;
    case Kind::EndsWith: return "*" + n_->value;
    case Kind::MinimumVersion: return ">= " + n_->minimumVersion->repr();
    case Kind::AnyOf: {
      std::string out;
      for (std::size_t i = 0; i < n_->matchers.size(); ++i) {
        if (i) out += " | ";
        out += n_->matchers[i].repr();
      }
      return out;
    }
  }
  throw CannotHappen();
}

std::string VariantMatcher::toString() const { return Node::recordCases().text(*n_); }

bool operator==(const VariantMatcher& a, const VariantMatcher& b) {
  // Matchers sharing a node are equal at once; separate nodes are compared by kind and fields.
  return a.n_ == b.n_ || VariantMatcher::Node::recordCases().equal(*a.n_, *b.n_);
}

std::int32_t VariantMatcher::hashCode() const { return Node::recordCases().hash(*n_); }

int VariantMatcher::productArity() const noexcept { return Node::recordCases().arity(*n_); }
util::record::Element VariantMatcher::productElement(int i) const { return Node::recordCases().element(*n_, i); }
std::string VariantMatcher::productPrefix() const { return Node::recordCases().prefix(*n_); }
util::record::Rules VariantMatcher::recordRules() const { return Node::recordCases().rules(*n_); }

std::pair<std::string, VariantMatcher> VariantMatcher::fromString(std::string_view name, std::string_view value) {
  // The '!' is dropped from the returned name, and the value is neither split nor given a special
  // reading: "org.gradle.usage!" with "api" yields Equals("api"), which refuses "java-api" where
  // Api would accept it.
  if (name.ends_with('!')) return {std::string(name.substr(0, name.size() - 1)), Equals(std::string(value))};
  std::vector<std::string> parts = alternatives(value);
  if (parts.empty()) throw CannotHappen();
  // A lone alternative is returned bare, so its kind and texts are its own and not those of an
  // AnyOf.
  if (parts.size() == 1) return {std::string(name), readAlternative(name, parts.front())};
  std::vector<VariantMatcher> matchers;
  matchers.reserve(parts.size());
  // The written order must be kept because AnyOf scores by position: "api|runtime" for
  // org.gradle.usage gives 1 to "api" and 0 to "runtime".
  for (const auto& part : parts) matchers.push_back(readAlternative(name, part));
  return {std::string(name), AnyOf(std::move(matchers))};
}

}  // namespace pelorand::core
