/*
 * Decodes JSON index documents into nested maps and picks from them the archives that match a JDK
 * name and version. The full and the per-platform form run through the same event decoder, at four
 * and two levels, and both end as four-level content; the prefix stored beside it tells lookup how
 * the name keys are spelled. Lookup narrows by OS, architecture and name, then takes an exact
 * version or else those a constraint admits. Descriptors stay raw text until an entry is chosen.
 * Failures come back as text in std::expected.
 */
#include "pelorand/jvm/jvm_index.h"

#include <algorithm>

#include "pelorand/util/json/json_reader.h"
#include "pelorand/version/latest.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_parse.h"

namespace pelorand::jvm {
namespace {

namespace json = util::json;

// Decodes `Levels` nested object levels of string leaves straight from the reader's
// events. Each level may be null (an empty map); a repeated name replaces the earlier value;
// an object holds at most 1024 members, repeats counted.
template <int Levels>
class IndexDecoder final : public json::JsonEventsBase {
 public:
  using Root = std::conditional_t<Levels == 4, JvmIndex::Content, JvmIndex::NameMap>;

  // The pointers in stack_ lead into this map, so the decoder must stay where it is while a
  // document is being read.
  Root root;

  // What null means depends on the depth: an empty document at 0, a version without a descriptor
  // at Levels, and an empty map in between.
  bool null(const json::Span& span) override {
    if (depth() == 0) return true;  // the whole document: an empty index
    if (depth() == Levels) {
      leafTable()->insert_or_assign(std::move(key_), std::nullopt);
      return true;
    }
    (void)span;
    // Called for its effect alone: the entry is created, or emptied if the name came before.
    // Nothing is pushed, since a null has no end event to pop it.
    openChild();
    return true;
  }
  bool boolean(bool, const json::Span& span) override { return wrongValue(span); }
  bool number(std::string_view, const json::Span& span) override { return wrongValue(span); }
  bool string(std::string& value, const json::Span& span) override {
    if (depth() != Levels) return wrongValue(span);
    leafTable()->insert_or_assign(std::move(key_), std::move(value));
    return true;
  }
  bool startArray(const json::Span& span) override { return wrongValue(span); }
  bool key(std::string& name, const json::Span& span) override {
    // The count rises before the test, so the 1024th member passes and the 1025th fails. The last
    // counter belongs to the innermost open object.
    if (++counts_.back() > kMaxMembers) return fail(json::kTooManyMapInserts, span.start);
    key_ = std::move(name);
    return true;
  }
  bool startObject(const json::Span& span) override {
    // An object here would stand for a descriptor. Refusing it also keeps the index into stack_
    // below Levels.
    if (depth() == Levels) return wrongValue(span);
    if (depth() == 0) {
      stack_[0] = &root;
    } else {
      // The counter is pushed only after this, because depth() must still be the parent's. With
      // four levels, a version table opens at depth 3: openChild reads slot 2 and the result goes
      // into slot 3.
      stack_[depth()] = openChild();
    }
    counts_.push_back(0);
    return true;
  }
  bool endObject(const json::Span&) override {
    counts_.pop_back();
    return true;
  }
  // Valid only once a callback has returned false: fail() sets the error before it does so.
  json::JsonError stopReason() const override { return *error_; }

 private:
  static constexpr std::size_t kMaxMembers = 1024;

  // Open objects: 0 before the document's object, Levels inside a version table.
  int depth() const noexcept { return static_cast<int>(counts_.size()); }

  // The map of the member just named, emptied (a repeated name keeps only its last value).
  void* openChild() {
    // The cast must name the type stored at that depth: slot d - 1 holds the map of level d.
    // Callers rule out depth 0 and depth Levels, so one of the cases below applies.
    const int d = depth();
    void* parent = stack_[d - 1];
    if constexpr (Levels == 4) {
      switch (d) {
        case 1: return reset(static_cast<JvmIndex::Content*>(parent));
        case 2: return reset(static_cast<JvmIndex::ArchitectureMap*>(parent));
        case 3: return reset(static_cast<JvmIndex::NameMap*>(parent));
      }
    } else {
      if (d == 1) return reset(static_cast<JvmIndex::NameMap*>(parent));
    }
    return nullptr;
  }
  template <class Map>
  void* reset(Map* parent) {
    // Map nodes do not move when siblings are added, so the returned address stays good while the
    // child is open. For a repeated name the old content is cleared, not merged.
    auto [it, inserted] = parent->try_emplace(std::move(key_));
    if (!inserted) it->second.clear();
    return &it->second;
  }
  // Only meaningful at depth Levels, when the last slot points to the open version table.
  JvmIndex::VersionTable* leafTable() const { return static_cast<JvmIndex::VersionTable*>(stack_[Levels - 1]); }

  bool wrongValue(const json::Span& span) {
    // The text names what was allowed here, not what was found.
    return fail(depth() == Levels ? "expected '\"' or null" : "expected '{' or null", span.start);
  }
  bool fail(std::string_view expected, std::size_t offset) {
    error_.emplace(std::string(expected), offset);
    return false;
  }

  // Not owned: the open maps inside root, outermost first. Slots from depth() upwards are null or
  // left over from closed objects.
  void* stack_[Levels] = {};
  std::vector<std::size_t> counts_;
  // The member name waiting for its value. The value's event moves it out, and the next key()
  // assigns it anew.
  std::string key_;
  std::optional<json::JsonError> error_;
};

template <int Levels>
[[nodiscard]] std::expected<typename IndexDecoder<Levels>::Root, std::string> decode(std::string_view bytes) {
  IndexDecoder<Levels> decoder;
  // Two levels of nesting beyond ours are enough to reach the first wrong value.
  json::ReadOptions options{.maxDepth = Levels + 2};
  if (auto read = json::readJson(bytes, decoder, options); !read) return std::unexpected(read.error().message());
  // Reached only after the whole document was read, so a failure midway yields no partial index.
  return std::move(decoder.root);
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// An accepted constraint selects by its interval alone: a range or a "+" form.
std::optional<version::VersionConstraint> rangeConstraint(std::string_view text) {
  version::VersionConstraint c = version::VersionParse::versionConstraint(text);
  if (c.isValid() && !c.preferred()) return c;
  return std::nullopt;
}

using Candidate = std::pair<std::string_view, const std::optional<std::string>*>;

// The result holds views of the table's keys and pointers to its descriptors, so the table must
// outlive it. Entries come oldest first.
[[nodiscard]] std::expected<std::vector<Candidate>, std::string> fromVersionConstraint(const JvmIndex::VersionTable& table,
                                                                         const std::string& version,
                                                                         std::string_view name) {
  std::vector<std::pair<version::Version, Candidate>> keyed;
  if (version::Latest::apply(version)) {
    for (const auto& [key, descriptor] : table) keyed.emplace_back(version::Version(key), Candidate{key, &descriptor});
  } else {
    auto constraint = rangeConstraint(version);
    // A text refused as written gets a second try with "+", so that a bare 17 can select as 17+.
    // The error quotes the text without the added sign.
    if (!constraint) constraint = rangeConstraint(version + "+");
    if (!constraint) return std::unexpected("Invalid version constraint '" + version + "'");
    const version::VersionInterval& interval = constraint->interval();
    for (const auto& [key, descriptor] : table) {
      version::Version v(key);
      if (interval.contains(v)) keyed.emplace_back(std::move(v), Candidate{key, &descriptor});
    }
  }
  // Also for a latest selector over an empty table: a success must hold an entry to install.
  if (keyed.empty()) {
    std::string message = "No ";
    message.append(name).append(" version matching '").append(version).append("' found");
    return std::unexpected(std::move(message));
  }
  // Versions that compare equal keep the table's key order, so the result does not vary between
  // runs.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Candidate> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(k.second);
  return out;
}

}  // namespace

std::string IndexError::chain() const {
  std::string out = message;
  // A failure without a cause gives its message alone. Whatever fetchFailure holds is not part of
  // the text.
  for (const IndexError* c = cause.get(); c != nullptr; c = c->cause.get()) out.append(": caused by: ").append(c->message);
  return out;
}

// For "linux" and "amd64" this gives "pelorand/jvm/indices/v1/linux-amd64.json".
std::string JvmIndex::platformEntry(std::string_view os, std::string_view arch) {
  std::string entry = "pelorand/jvm/indices/v1/";
  entry.append(os).append("-").append(arch).append(".json");
  return entry;
}

std::expected<JvmIndex, std::string> JvmIndex::fromBytes(std::string_view bytes) {
  auto content = decode<4>(bytes);
  if (!content) return std::unexpected(std::move(content.error()));
  return JvmIndex(std::move(*content), "jdk@");
}

std::expected<JvmIndex, std::string> JvmIndex::shortIndexFromBytes(std::string_view bytes, const std::string& os,
                                                                   const std::string& arch) {
  auto names = decode<2>(bytes);
  if (!names) return std::unexpected(std::move(names.error()));
  Content content;
  // The platform is entered even when the document is empty, so a later lookup there reports the
  // missing JVM and not a missing OS.
  content[os][arch] = std::move(*names);
  return JvmIndex(std::move(content), "");
}

std::expected<std::pair<cache::archive::ArchiveType, std::string>, std::string> JvmIndex::parseDescriptor(
    std::string_view descriptor) {
  const std::size_t plus = descriptor.find('+');
  if (plus == std::string_view::npos) {
    std::string message = "Malformed url descriptor '";
    message.append(descriptor).append("'");
    return std::unexpected(std::move(message));
  }
  const std::string_view type = descriptor.substr(0, plus);
  auto archiveType = cache::archive::ArchiveType::parse(type);
  if (!archiveType) {
    std::string message = "Unrecognized archive type '";
    message.append(type).append("'");
    return std::unexpected(std::move(message));
  }
  return std::pair{*archiveType, std::string(descriptor.substr(plus + 1))};
}

std::expected<std::vector<JvmIndexEntry>, std::string> JvmIndex::lookup(std::string_view name,
                                                                        std::string_view requested,
                                                                        const std::optional<std::string>& osOpt,
                                                                        const std::optional<std::string>& archOpt) const {
  auto os = osOpt ? std::expected<std::string, std::string>(*osOpt) : JvmChannel::currentOs();
  if (!os) return std::unexpected(os.error());
  auto arch = archOpt ? std::expected<std::string, std::string>(*archOpt) : JvmChannel::currentArchitecture();
  if (!arch) return std::unexpected(arch.error());

  const auto osIt = content_.find(*os);
  if (osIt == content_.end()) return std::unexpected("No JVM found for OS " + *os);
  const auto archIt = osIt->second.find(*arch);
  if (archIt == osIt->second.end()) {
    return std::unexpected("No JVM found for OS " + *os + " and CPU architecture " + *arch);
  }
  // An absent prefix counts as empty. With "jdk@", the name "temurin" is sought as "jdk@temurin".
  std::string key = jdkNamePrefix_.value_or("");
  key.append(name);
  const auto tableIt = archIt->second.find(key);
  if (tableIt == archIt->second.end()) {
    std::string message = "JVM ";
    message.append(name).append(" not found");
    return std::unexpected(std::move(message));
  }
  const VersionTable& table = tableIt->second;

  // Old tables list Java 8 as 1.8...: a request for 8 means 1.8 there.
  const bool oldStyle =
      std::all_of(table.begin(), table.end(), [](const auto& entry) { return startsWith(entry.first, "1."); });
  std::string version(requested);
  // In such a table "8" becomes "1.8". Requests for "1" and "1+" already cover the 1.x versions
  // and would be narrowed to 1.1 by the prefix.
  if (oldStyle && !startsWith(version, "1.") && version != "1" && version != "1+") version = "1." + version;

  std::vector<Candidate> candidates;
  // An exact key wins alone: if the table has both "17" and "17.0.1", a request for "17" yields
  // just the first.
  if (auto exact = table.find(version); exact != table.end()) {
    candidates.emplace_back(exact->first, &exact->second);
  } else {
    auto chosen = fromVersionConstraint(table, version, name);
    if (!chosen) return std::unexpected(std::move(chosen.error()));
    candidates = std::move(*chosen);
  }

  std::vector<JvmIndexEntry> entries;
  entries.reserve(candidates.size());
  for (const auto& [versionKey, descriptor] : candidates) {
    // One null or malformed descriptor among the chosen entries fails the whole lookup; those not
    // chosen are not looked at.
    if (!*descriptor) return std::unexpected(std::string("Malformed url descriptor 'null'"));
    auto parsed = parseDescriptor(**descriptor);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    // The entry carries the bare name without the prefix, and the version as the table spells it,
    // not as it was requested.
    entries.emplace_back(*os, *arch, std::string(name), std::string(versionKey), parsed->first,
                         std::move(parsed->second));
  }
  return entries;
}

}  // namespace pelorand::jvm
