/*
 * Decides whether a profile's activation rules hold for given properties, an operating system and
 * a JDK version. An Os keeps its raw fields in shared constant data together with lazily computed
 * lower-case forms: equality, hash and text use the raw fields, while matching uses the normalized
 * ones. Activation::isActive rejects an empty activation first, then checks properties, OS and JDK
 * in that order and stops at the first failure. Family names are derived from an OS name and a
 * path separator by substring tests.
 */
#include "pelorand/core/activation.h"

#include <unicode/ustring.h>

#include <stdexcept>
#include <string>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand::core {

using Os = Activation::Os;

// The state behind an Os, held through a pointer to const, so copies of an Os share it and the raw
// fields do not change after construction.
struct Os::Data {
  std::optional<std::string> arch;
  std::set<std::string> families;
  std::optional<std::string> name;
  std::optional<std::string> version;
  // The normalized forms are left out of recordShape, so whether they have been computed yet
  // cannot affect equality, hash or text.
  util::Lazy<std::optional<std::string>> archNormalized;
  util::Lazy<std::set<std::string>> familiesNormalized;
  util::Lazy<std::optional<std::string>> nameNormalized;
  util::Lazy<std::optional<std::string>> versionNormalized;

  Data(std::optional<std::string> a, std::set<std::string> f, std::optional<std::string> n,
       std::optional<std::string> v)
      : arch(std::move(a)), families(std::move(f)), name(std::move(n)), version(std::move(v)) {}

  static constexpr auto recordShape() {
    return util::record::shape("Os", PELORAND_FIELD(arch), PELORAND_FIELD(families), PELORAND_FIELD(name),
                               PELORAND_FIELD(version));
  }
};

namespace {

// Lower case by fixed English rules, whatever the user's locale.
std::string lower(std::string s) {
  bool ascii = true;
  for (char& c : s) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and never
    // pass the comparison.
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Pure ASCII text is finished here; the rest goes through ICU, with its ASCII letters already
  // lowered.
  if (ascii) return s;
  // Through UTF-16 with every malformed sequence as U+FFFD, both ways.
  UErrorCode status = U_ZERO_ERROR;
  std::u16string units(s.size(), u'\0');  // never more units than bytes
  int32_t length = 0;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &length, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("cannot read the text to lower-case as UTF-8");
  units.resize(static_cast<std::size_t>(length));
  // Lower-casing can lengthen a text, so a little slack is added to avoid a second pass in common
  // cases.
  std::u16string lowered(units.size() + 8, u'\0');
  for (int attempt = 0;; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n = u_strToLower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                                   reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), "en",
                                   &status);
    // On overflow ICU returns the length it needs, so the second attempt has exactly enough room.
    // A second overflow would fall through to the failure check, which keeps the loop from running
    // on.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      lowered.assign(static_cast<std::size_t>(n), u'\0');
      continue;
    }
    if (U_FAILURE(status)) throw std::runtime_error("cannot lower-case a text");
    lowered.resize(static_cast<std::size_t>(n));
    break;
  }
  // A surrogate pair takes four bytes for two units, so three bytes for each unit is enough for
  // any text.
  std::string out(lowered.size() * 3, '\0');  // at most three bytes a unit
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, reinterpret_cast<const UChar*>(lowered.data()),
                     static_cast<int32_t>(lowered.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error("cannot write a lower-cased text as UTF-8");
  out.resize(static_cast<std::size_t>(length));
  return out;
}
[[nodiscard]] std::optional<std::string> lower(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return lower(*s);
}
bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }
[[nodiscard]] std::optional<std::string> lookup(const std::map<std::string, std::string>& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

// A leading ! on the name wins over everything else: the rule then asks that the property be
// absent, and its value is ignored. Without a value, presence is enough, even with empty text. A
// value of "!prod" holds for "dev" and also when the property is missing, while plain "prod" needs
// an exact, case-sensitive match.
bool propertyHolds(const Activation::Property& rule, const std::map<std::string, std::string>& current) {
  const auto& [name, value] = rule;
  if (name.starts_with('!')) return !current.contains(name.substr(1));
  auto it = current.find(name);
  if (!value) return it != current.end();
  if (value->starts_with('!')) return it == current.end() || it->second != value->substr(1);
  return it != current.end() && it->second == *value;
}

// An interval decides by containment; a list needs one matching entry, so an empty list holds for
// no version.
bool jdkHolds(const Activation::Jdk& rule, const version::Version& current) {
  if (const auto* interval = std::get_if<version::VersionInterval>(&rule)) return interval->contains(current);
  for (const auto& v : std::get<std::vector<version::Version>>(rule)) {
    // The added dot limits the prefix match to whole components: "11" accepts "11.0.2" but neither
    // "110" nor "11-ea".
    if (v == current || current.repr().starts_with(v.repr() + ".")) return true;
  }
  return false;
}

}  // namespace

Os::Os(std::optional<std::string> arch, std::set<std::string> families, std::optional<std::string> name,
       std::optional<std::string> version)
    : d_(std::make_shared<const Data>(std::move(arch), std::move(families), std::move(name), std::move(version))) {}

// These names are searched for as substrings of the OS name in families(), so they must stay
// lower-case.
const std::set<std::string>& Os::standardFamilies() {
  static const os::NeverDestroyed<std::set<std::string>> value(
      {"windows", "os/2", "netware", "mac", "os/400", "openvms"});
  return *value;
}
// Adds the families that families() derives by special rules. Os::isActive looks up a rule's
// family in this set to choose how to test it, so a newly derived family has to be added here as
// well.
const std::set<std::string>& Os::knownFamilies() {
  static const os::NeverDestroyed<std::set<std::string>> value([] {
    std::set<std::string> s = standardFamilies();
    s.insert({"dos", "tandem", "unix", "win9x", "z/os"});
    return s;
  }());
  return *value;
}
const Os& Os::empty() {
  static const os::NeverDestroyed<Os> value({std::nullopt, {}, std::nullopt, std::nullopt});
  return *value;
}

// Missing properties stay absent. The name is lower-cased before the families are derived because
// those tests are case-sensitive: "Mac OS X" with ":" becomes "mac os x" and yields mac and unix.
Os Os::fromProperties(const std::map<std::string, std::string>& properties) {
  auto name = lower(lookup(properties, "os.name"));
  auto arch = lower(lookup(properties, "os.arch"));
  auto version = lower(lookup(properties, "os.version"));
  auto separator = lookup(properties, "path.separator");
  std::set<std::string> fams;
  // Both inputs are needed; with only a name, even "windows" gives no family.
  if (name && separator) fams = families(*name, *separator);
  return Os(std::move(arch), std::move(fams), std::move(name), std::move(version));
}

// The rules are independent, so one name can collect several families: "windows 98" with ";" gives
// windows, dos and win9x. The name is not lower-cased here.
std::set<std::string> Os::families(const std::string& name, const std::string& pathSeparator) {
  std::set<std::string> out;
  for (const auto& f : standardFamilies()) {
    if (contains(name, f)) out.insert(f);
  }
  if (pathSeparator == ";" && !contains(name, "netware")) out.insert("dos");
  if (contains(name, "nonstop_kernel")) out.insert("tandem");
  // A mac name counts as unix only when it ends in x: "mac os x" does, "mac os" does not. The
  // colon is required in either case.
  if (pathSeparator == ":" && !contains(name, "openvms") && (!contains(name, "mac") || name.ends_with('x'))) {
    out.insert("unix");
  }
  if (contains(name, "windows") &&
      (contains(name, "95") || contains(name, "98") || contains(name, "me") || contains(name, "ce"))) {
    out.insert("win9x");
  }
  // "os/390" is reported under the family z/os, although its own name does not contain that text.
  if (contains(name, "z/os") || contains(name, "os/390")) out.insert("z/os");
  return out;
}

const std::optional<std::string>& Os::arch() const noexcept { return d_->arch; }
const std::set<std::string>& Os::families() const noexcept { return d_->families; }
const std::optional<std::string>& Os::name() const noexcept { return d_->name; }
const std::optional<std::string>& Os::version() const noexcept { return d_->version; }

const std::optional<std::string>& Os::archNormalized() const {
  return d_->archNormalized.get([this]() -> std::optional<std::string> {
    auto a = lower(d_->arch);
    // Runs after lower-casing, so "X86-64" is caught as well. Other spellings such as "amd64" stay
    // as they are and do not match "x86_64".
    if (a && *a == "x86-64") return std::string("x86_64");
    return a;
  });
}
const std::set<std::string>& Os::familiesNormalized() const {
  return d_->familiesNormalized.get([this] {
    std::set<std::string> out;
    for (const auto& f : d_->families) out.insert(lower(f));
    return out;
  });
}
const std::optional<std::string>& Os::nameNormalized() const {
  return d_->nameNormalized.get([this] { return lower(d_->name); });
}
const std::optional<std::string>& Os::versionNormalized() const {
  return d_->versionNormalized.get([this] { return lower(d_->version); });
}

// Tests the raw fields, so a field set to empty text still makes the Os non-empty.
bool Os::isEmpty() const noexcept { return !d_->arch && d_->families.empty() && !d_->name && !d_->version; }

// An unset architecture in the rule accepts anything, even an unknown current one; a set one fails
// when the current one is unknown.
bool Os::archMatch(const std::optional<std::string>& current) const {
  const auto& mine = archNormalized();
  return !mine || (current && *current == *mine);
}

// Each field set in the rule must hold and unset ones are skipped, so an empty rule matches every
// OS. Activation::isActive therefore rules out the empty activation beforehand.
bool Os::isActive(const Os& current) const {
  if (!archMatch(current.archNormalized())) return false;
  for (const auto& f : familiesNormalized()) {
    // A known family must be among the current OS's derived families; "unix" could not be found in
    // the name "linux". An unknown one, such as "linux" itself, is looked for as a substring of
    // the current name. All listed families must pass, not just one.
    if (knownFamilies().contains(f)) {
      if (!current.familiesNormalized().contains(f)) return false;
    } else {
      const auto& currentName = current.nameNormalized();
      if (!currentName || !contains(*currentName, f)) return false;
    }
  }
  const auto& name = nameNormalized();
  if (name && (!current.nameNormalized() || *current.nameNormalized() != *name)) return false;
  const auto& version = versionNormalized();
  if (version && (!current.versionNormalized() || *current.versionNormalized() != *version)) return false;
  return true;
}

bool operator==(const Os& a, const Os& b) {
  // Copies sharing the same data are equal without comparing fields.
  return a.d_ == b.d_ || util::record::fieldsEqual(Os::Data::recordShape(), *a.d_, *b.d_);
}

std::int32_t Os::hashCode() const { return util::record::hash(Data::recordShape(), *d_); }

std::string Os::toString() const { return util::record::text(Data::recordShape(), *d_); }
int Os::productArity() noexcept { return decltype(Data::recordShape())::kArity; }
std::string Os::productPrefix() const { return util::record::prefix(Data::recordShape(), *d_); }
util::record::Element Os::productElement(int i) const { return util::record::element(Data::recordShape(), *d_, i); }

// Activation

Activation::Activation(std::vector<Property> properties, Os os, std::optional<Jdk> jdk)
    : properties_(std::move(properties)), os_(std::move(os)), jdk_(std::move(jdk)) {}

const Activation& Activation::empty() {
  static const os::NeverDestroyed<Activation> value({{}, Os::empty(), std::nullopt});
  return *value;
}

bool Activation::isEmpty() const noexcept { return properties_.empty() && os_.isEmpty() && !jdk_; }

bool Activation::isActive(const std::map<std::string, std::string>& currentProperties, const Os& currentOs,
                          const std::optional<version::Version>& currentJdkVersion) const {
  // Needed because every check below passes when its rule is unset, which would make an empty
  // activation hold everywhere.
  if (isEmpty()) return false;
  for (const auto& rule : properties_) {
    if (!propertyHolds(rule, currentProperties)) return false;
  }
  if (!os_.isActive(currentOs)) return false;
  if (!jdk_) return true;
  // A JDK rule cannot hold when the current version is unknown.
  if (!currentJdkVersion) return false;
  return jdkHolds(*jdk_, *currentJdkVersion);
}

// Names the variant's side in the text: no rule gives None, an interval Some(Left(...)), a version
// list Some(Right(...)).
std::string Activation::jdkText(const std::optional<Jdk>& jdk) {
  if (!jdk) return "None";
  if (const auto* interval = std::get_if<version::VersionInterval>(&*jdk)) {
    return "Some(Left(" + interval->toString() + "))";
  }
  return "Some(Right(" + util::text::show(std::get<std::vector<version::Version>>(*jdk)) + "))";
}

// An absent rule hashes to 0; otherwise the hash is that of the held interval or list, without
// marking which side it came from.
std::int32_t Activation::jdkHash(const std::optional<Jdk>& jdk) {
  if (!jdk) return 0;
  if (const auto* interval = std::get_if<version::VersionInterval>(&*jdk)) {
    return static_cast<std::int32_t>(interval->hash());
  }
  return util::record::hashOf(std::get<std::vector<version::Version>>(*jdk));
}

}  // namespace pelorand::core
