#include "pelorand/core/variant_matcher.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "pelorand/core/errors.h"
#include "pelorand/util/hashing.h"
#include "pelorand/util/text_form.h"

namespace pelorand::core {

struct VariantMatcher::Node {
  Kind kind;
  std::string value;
  std::optional<version::Version> minimumVersion;
  std::vector<VariantMatcher> matchers;

  // The fields of each case with one; Api and Runtime have none.
  static constexpr auto equalsShape() { return util::record::shape("Equals", PELORAND_FIELD(value)); }
  static constexpr auto endsWithShape() { return util::record::shape("EndsWith", PELORAND_FIELD(value)); }
  static constexpr auto minimumVersionShape() {
    return util::record::shape("MinimumVersion", util::record::field("minimumVersion", [](const Node& n) -> const auto& {
                                 return *n.minimumVersion;
                               }));
  }
  static constexpr auto anyOfShape() { return util::record::shape("AnyOf", PELORAND_FIELD(matchers)); }

  // f(shape) for the case's shape; `none()` for the cases without fields.
  template <class F, class None>
  decltype(auto) withShape(F&& f, None&& none) const {
    switch (kind) {
      case Kind::Equals: return f(equalsShape());
      case Kind::EndsWith: return f(endsWithShape());
      case Kind::MinimumVersion: return f(minimumVersionShape());
      case Kind::AnyOf: return f(anyOfShape());
      case Kind::Api:
      case Kind::Runtime: break;
    }
    return none();
  }
};

namespace {

std::string_view kindName(VariantMatcher::Kind kind) {
  switch (kind) {
    case VariantMatcher::Kind::Api: return "Api";
    case VariantMatcher::Kind::Runtime: return "Runtime";
    case VariantMatcher::Kind::Equals: return "Equals";
    case VariantMatcher::Kind::EndsWith: return "EndsWith";
    case VariantMatcher::Kind::MinimumVersion: return "MinimumVersion";
    case VariantMatcher::Kind::AnyOf: return "AnyOf";
  }
  throw CannotHappen();
}

bool isWordOrSuffix(std::string_view v, std::string_view word) {
  if (v == word) return true;
  return v.size() > word.size() && v.ends_with(word) && v[v.size() - word.size() - 1] == '-';
}

// Every character is a decimal digit (any Unicode decimal-digit character), text not empty.
bool allDecimalDigits(std::string_view s) {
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
        p += 2;
      } else if (rest[p] == '|') {
        separated = true;
        break;
      } else {
        ++p;
      }
    }
    if (!separated) {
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
  return VariantMatcher::Equals(alternative);
}

}  // namespace

const VariantMatcher& VariantMatcher::Api() {
  static const VariantMatcher value{std::make_shared<const Node>(Node{Kind::Api, {}, {}, {}})};
  return value;
}
const VariantMatcher& VariantMatcher::Runtime() {
  static const VariantMatcher value{std::make_shared<const Node>(Node{Kind::Runtime, {}, {}, {}})};
  return value;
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
  auto accept = [](bool ok) { return ok ? std::optional<std::int32_t>(0) : std::nullopt; };
  switch (n_->kind) {
    case Kind::Api: return accept(isWordOrSuffix(v, "api"));
    case Kind::Runtime: return accept(isWordOrSuffix(v, "runtime"));
    case Kind::Equals: return accept(v == n_->value);
    case Kind::EndsWith: return accept(v.ends_with(n_->value));
    case Kind::MinimumVersion: return accept(version::Version(v).compare(*n_->minimumVersion) >= 0);
    case Kind::AnyOf: {
      const auto n = static_cast<std::int32_t>(n_->matchers.size());
      for (std::int32_t i = 0; i < n; ++i) {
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

std::string VariantMatcher::toString() const {
  return n_->withShape([this](const auto& s) { return util::record::text(s, *n_); },
                       [this] { return std::string(kindName(n_->kind)); });
}

bool operator==(const VariantMatcher& a, const VariantMatcher& b) {
  if (a.n_ == b.n_) return true;
  if (a.n_->kind != b.n_->kind) return false;
  return a.n_->withShape([&](const auto& s) { return util::record::fieldsEqual(s, *a.n_, *b.n_); }, [] { return true; });
}

// The field-less cases hash as their name alone.
std::int32_t VariantMatcher::hashCode() const {
  return n_->withShape([this](const auto& s) { return util::record::fieldsHash(s, *n_); },
                       [this] { return util::hashing::ofString(kindName(n_->kind)); });
}

int VariantMatcher::productArity() const noexcept {
  return n_->withShape([](const auto& s) { return std::remove_cvref_t<decltype(s)>::kArity; }, [] { return 0; });
}
util::record::Element VariantMatcher::productElement(int i) const {
  return n_->withShape([&](const auto& s) { return util::record::element(s, *n_, i); },
                       [&]() -> util::record::Element { throw IndexOutOfBounds(i); });
}
std::string VariantMatcher::productPrefix() const { return std::string(kindName(n_->kind)); }

std::pair<std::string, VariantMatcher> VariantMatcher::fromString(std::string_view name, std::string_view value) {
  if (name.ends_with('!')) return {std::string(name.substr(0, name.size() - 1)), Equals(std::string(value))};
  std::vector<std::string> parts = alternatives(value);
  if (parts.empty()) throw CannotHappen();
  if (parts.size() == 1) return {std::string(name), readAlternative(name, parts.front())};
  std::vector<VariantMatcher> matchers;
  matchers.reserve(parts.size());
  for (const auto& part : parts) matchers.push_back(readAlternative(name, part));
  return {std::string(name), AnyOf(std::move(matchers))};
}

}  // namespace pelorand::core
