// The decoder of `.module` files: one streaming pass of the shared JSON reader, with a handler
// that keeps one frame per open record, list or map. A record frame holds the record being
// built, one seen bit per member and the member whose value comes next; lists and maps write
// straight into the record below them (frames sit in a deque, so they never move). Members
// this decoder does not know are skipped by counting brackets, so their depth costs nothing.
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "pelorand/core/errors.h"
#include "pelorand/maven/gradle_module.h"
#include "pelorand/os/never_destroyed.h"

namespace pelorand::maven {

namespace {

using util::json::JsonError;
using util::json::Span;
using Module = GradleModule;
using Component = GradleModule::Component;
using Variant = GradleModule::Variant;
using Dependency = GradleModule::ModuleDependency;
using File = GradleModule::ModuleFile;
using AvailableAt = GradleModule::AvailableAt;
using Capability = GradleModule::Capability;

constexpr std::string_view kExpectedValueOrNull = "expected value or null";

enum class Rec : std::uint8_t { Module, Component, Variant, Dependency, File, AvailableAt, Capability };

// What a member's value must be.
enum class Slot : std::uint8_t {
  Text,          // a string
  Record,        // an object (null refused)
  OptRecord,     // an object or null
  List,          // an array of records, or null
  Attributes,    // an object of attribute values, or null
  VersionMap,    // an object of strings, or null
  OptBool,       // true, false or null
  OptInt64,      // an integer or null
  OptText,       // a string or null
  // Not member slots: what the top level, a list or a map expects next.
  Top,             // the file's object
  Element,         // a list element: an object
  AttributeValue,  // a string or a 32-bit integer
  VersionValue,    // a string
};

struct Member {
  std::string_view name;
  Slot slot;
  Rec rec = Rec::Module;  // the record of a Record, OptRecord or List slot
};

struct RecordType {
  std::string_view name;
  std::vector<Member> members;
  std::uint32_t required;  // one bit per member, in field order
};

const RecordType& typeOf(Rec r) {
  static const os::NeverDestroyed<std::array<RecordType, 7>> types({{
      {"GradleModule",
       {{"formatVersion", Slot::Text},
        {"component", Slot::Record, Rec::Component},
        {"variants", Slot::List, Rec::Variant}},
       0b011},
      {"Component",
       {{"group", Slot::Text}, {"module", Slot::Text}, {"version", Slot::Text}, {"attributes", Slot::Attributes}},
       0b0111},
      {"Variant",
       {{"name", Slot::Text},
        {"attributes", Slot::Attributes},
        {"dependencies", Slot::List, Rec::Dependency},
        {"dependencyConstraints", Slot::List, Rec::Dependency},
        {"files", Slot::List, Rec::File},
        {"available-at", Slot::OptRecord, Rec::AvailableAt},
        {"capabilities", Slot::List, Rec::Capability}},
       0b1},
      {"ModuleDependency",
       {{"group", Slot::Text},
        {"module", Slot::Text},
        {"version", Slot::VersionMap},
        {"attributes", Slot::Attributes},
        {"endorseStrictVersions", Slot::OptBool}},
       0b11},
      {"ModuleFile",
       {{"name", Slot::Text},
        {"url", Slot::Text},
        {"size", Slot::OptInt64},
        {"sha512", Slot::OptText},
        {"sha256", Slot::OptText},
        {"sha1", Slot::OptText},
        {"md5", Slot::OptText}},
       0b11},
      {"AvailableAt",
       {{"url", Slot::Text}, {"group", Slot::Text}, {"module", Slot::Text}, {"version", Slot::Text}},
       0b1111},
      {"Capability", {{"group", Slot::Text}, {"name", Slot::Text}, {"version", Slot::Text}}, 0b111},
  }});
  return (*types)[static_cast<std::size_t>(r)];
}

// The member of that name, compared in place in the reader's key buffer: the length and the
// last byte rule out nearly every other member before an exact comparison.
int memberIndex(const RecordType& type, std::string_view key) {
  if (key.empty()) return -1;
  for (std::size_t i = 0; i < type.members.size(); ++i) {
    std::string_view name = type.members[i].name;
    if (name.size() == key.size() && name.back() == key.back() && name == key) return static_cast<int>(i);
  }
  return -1;
}

using Builder = std::variant<Module::Fields, Component::Fields, Variant::Fields, Dependency::Fields, File::Fields,
                             AvailableAt::Fields, Capability::Fields>;

Builder builderFor(Rec r) {
  switch (r) {
    case Rec::Module: return Module::Fields{};
    case Rec::Component: return Component::Fields{};
    case Rec::Variant: return Variant::Fields{};
    case Rec::Dependency: return Dependency::Fields{};
    case Rec::File: return File::Fields{};
    case Rec::AvailableAt: return AvailableAt::Fields{};
    case Rec::Capability: return Capability::Fields{};
  }
  return Module::Fields{};
}

struct Frame {
  enum class Kind : std::uint8_t { Record, List, Map };
  Kind kind = Kind::Record;
  Rec rec = Rec::Module;      // the record, or a list's element record
  int member = -1;            // record: the member whose value comes next
  std::uint32_t seen = 0;     // record: members met so far
  std::size_t count = 0;      // list: elements done; map: insertions
  std::string key;            // map: the key whose value comes next
  std::size_t keyOffset = 0;  // map: where that key stands
  std::optional<Builder> builder;  // record only

  static Frame of(Kind kind, Rec rec = Rec::Module) {
    Frame f;
    f.kind = kind;
    f.rec = rec;
    if (kind == Kind::Record) f.builder = builderFor(rec);
    return f;
  }
};

// `"name"` with the JSON escapes a reader of the message needs.
void appendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// A JSON integer (the reader has checked the number grammar) in [min, max], or nothing.
std::optional<std::int64_t> integerIn(std::string_view text, std::int64_t min, std::int64_t max) {
  if (text.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < min || value > max) return std::nullopt;
  return value;
}

class Decoder final : public util::json::JsonEvents {
 public:
  explicit Decoder(std::string_view input) : input_(input) {}

  [[nodiscard]] std::expected<GradleModule, JsonError> run() {
    util::json::ReadOptions options;
    // Unknown members may nest as deep as they like: the reader does not recurse and this
    // handler only counts their brackets.
    options.maxDepth = std::numeric_limits<std::size_t>::max();
    auto read = util::json::readJson(input_, *this, options);
    if (!read) return std::unexpected(stopped_ ? *error_ : readerError(read.error()));
    return std::move(*result_);
  }

  bool null(const Span& s) override {
    if (skipping()) return skipScalar();
    switch (slot()) {
      case Slot::List:
      case Slot::Attributes:
      case Slot::VersionMap:
      case Slot::OptRecord:
      case Slot::OptBool:
      case Slot::OptInt64:
      case Slot::OptText: return valueDone();
      default: return kindError(s);
    }
  }

  bool boolean(bool value, const Span& s) override {
    if (skipping()) return skipScalar();
    if (slot() != Slot::OptBool) return kindError(s);
    std::get<Dependency::Fields>(*top().builder).endorseStrictVersions = value;
    return valueDone();
  }

  bool number(std::string_view text, const Span& s) override {
    if (skipping()) return skipScalar();
    Slot want = slot();
    if (want == Slot::OptInt64) {
      auto value = integerIn(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
      if (!value) return kindError(s);
      std::get<File::Fields>(*top().builder).size = *value;
      return valueDone();
    }
    if (want == Slot::AttributeValue) {
      auto value = integerIn(text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
      if (!value) return kindError(s);
      return insert(std::to_string(*value));
    }
    return kindError(s);
  }

  bool string(std::string& value, const Span& s) override {
    if (skipping()) return skipScalar();
    switch (slot()) {
      case Slot::Text:
      case Slot::OptText: setText(std::move(value)); return valueDone();
      case Slot::AttributeValue:
      case Slot::VersionValue: return insert(std::move(value));
      default: return kindError(s);
    }
  }

  bool key(std::string& name, const Span& s) override {
    if (skipping()) return true;
    Frame& f = top();
    if (f.kind == Frame::Kind::Map) {
      f.key = name;
      f.keyOffset = s.start;
      return true;
    }
    const RecordType& type = typeOf(f.rec);
    int m = memberIndex(type, name);
    if (m < 0) {
      skipDepth_ = 0;
      skip_ = true;
      return true;
    }
    f.member = m;
    valueStart_ = s.end;
    std::uint32_t bit = 1u << m;
    if (f.seen & bit) return fail(describe("duplicate member"), s.start);
    f.seen |= bit;
    return true;
  }

  bool startObject(const Span& s) override {
    if (skipping()) return skipOpen();
    Slot want = slot();
    switch (want) {
      case Slot::Top: pushRecord(Rec::Module); return true;
      case Slot::Element: pushRecord(top().rec); return true;
      case Slot::Record:
      case Slot::OptRecord: pushRecord(memberOf(top()).rec); return true;
      case Slot::Attributes:
      case Slot::VersionMap: frames_.push_back(Frame::of(Frame::Kind::Map)); return true;
      default: return kindError(s);
    }
  }

  bool endObject(const Span& s) override {
    if (skipping()) return skipClose();
    Frame& f = top();
    if (f.kind == Frame::Kind::Map) {
      frames_.pop_back();
      return valueDone();
    }
    const RecordType& type = typeOf(f.rec);
    if (std::uint32_t missing = type.required & ~f.seen) {
      int m = std::countr_zero(missing);
      std::string what = "missing member ";
      appendQuoted(what, type.members[m].name);
      f.member = -1;
      return fail(describe(what), s.end - 1);
    }
    Builder built = std::move(*f.builder);
    frames_.pop_back();
    return deliver(std::move(built));
  }

  bool startArray(const Span& s) override {
    if (skipping()) return skipOpen();
    if (slot() != Slot::List) return kindError(s);
    frames_.push_back(Frame::of(Frame::Kind::List, memberOf(top()).rec));
    return true;
  }

  bool endArray(const Span&) override {
    if (skipping()) return skipClose();
    frames_.pop_back();
    return valueDone();
  }

  JsonError stopReason() const override { return *error_; }

 private:
  // ---- the expected slot ----

  const Member& memberOf(const Frame& f) const { return typeOf(f.rec).members[f.member]; }

  Slot slot() const {
    if (frames_.empty()) return Slot::Top;
    const Frame& f = frames_.back();
    switch (f.kind) {
      case Frame::Kind::Record: return memberOf(f).slot;
      case Frame::Kind::List: return Slot::Element;
      case Frame::Kind::Map: {
        const Frame& owner = frames_[frames_.size() - 2];
        return memberOf(owner).slot == Slot::VersionMap ? Slot::VersionValue : Slot::AttributeValue;
      }
    }
    return Slot::Text;
  }

  Frame& top() { return frames_.back(); }

  // ---- skipping unknown members ----

  bool skipping() const { return skip_; }
  bool skipScalar() {
    if (skipDepth_ == 0) skip_ = false;
    return true;
  }
  bool skipOpen() {
    ++skipDepth_;
    return true;
  }
  bool skipClose() {
    if (--skipDepth_ == 0) skip_ = false;
    return true;
  }

  // ---- building ----

  void pushRecord(Rec r) {
    frames_.push_back(Frame::of(Frame::Kind::Record, r));
  }

  // The value of the current member (or list element) is complete.
  bool valueDone() {
    if (frames_.empty()) return true;
    Frame& f = top();
    if (f.kind == Frame::Kind::Record) f.member = -1;
    return true;
  }

  void setText(std::string value) {
    Frame& f = top();
    int m = f.member;
    std::visit(
        [&](auto& b) {
          using B = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<B, Module::Fields>) {
            b.formatVersion = std::move(value);
          } else if constexpr (std::is_same_v<B, Component::Fields>) {
            (m == 0 ? b.group : m == 1 ? b.module : b.version) = std::move(value);
          } else if constexpr (std::is_same_v<B, Variant::Fields>) {
            b.name = std::move(value);
          } else if constexpr (std::is_same_v<B, Dependency::Fields>) {
            (m == 0 ? b.group : b.module) = std::move(value);
          } else if constexpr (std::is_same_v<B, File::Fields>) {
            switch (m) {
              case 0: b.name = std::move(value); break;
              case 1: b.url = std::move(value); break;
              case 3: b.sha512 = std::move(value); break;
              case 4: b.sha256 = std::move(value); break;
              case 5: b.sha1 = std::move(value); break;
              default: b.md5 = std::move(value); break;
            }
          } else if constexpr (std::is_same_v<B, AvailableAt::Fields>) {
            (m == 0 ? b.url : m == 1 ? b.group : m == 2 ? b.module : b.version) = std::move(value);
          } else {
            (m == 0 ? b.group : m == 1 ? b.name : b.version) = std::move(value);
          }
        },
        *f.builder);
  }

  // One entry into the open map, counted whether or not its key is new.
  bool insert(std::string value) {
    Frame& map = top();
    if (++map.count > 1024) return fail(std::string(util::json::kTooManyMapInserts), map.keyOffset);
    Frame& owner = frames_[frames_.size() - 2];
    if (memberOf(owner).slot == Slot::VersionMap) {
      std::get<Dependency::Fields>(*owner.builder).version.insert_or_assign(map.key, std::move(value));
    } else {
      attributesOf(owner).insert_or_assign(map.key, GradleModule::StringOrInt(std::move(value)));
    }
    return true;
  }

  static GradleModule::Attributes& attributesOf(Frame& owner) {
    return std::visit(
        [](auto& b) -> GradleModule::Attributes& {
          if constexpr (requires { b.attributes; }) {
            return b.attributes;
          } else {
            throw core::CannotHappen();
          }
        },
        *owner.builder);
  }

  // A record has closed: into its list, its member, or the result.
  bool deliver(Builder built) {
    if (frames_.empty()) {
      result_.emplace(std::move(std::get<Module::Fields>(built)));
      return true;
    }
    Frame& f = top();
    if (f.kind == Frame::Kind::List) {
      Frame& owner = frames_[frames_.size() - 2];
      int m = owner.member;
      std::visit(
          [&](auto& b) {
            using B = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<B, Module::Fields>) {
              b.variants.emplace_back(std::move(std::get<Variant::Fields>(built)));
            } else if constexpr (std::is_same_v<B, Variant::Fields>) {
              switch (m) {
                case 2: b.dependencies.emplace_back(std::move(std::get<Dependency::Fields>(built))); break;
                case 3: b.dependencyConstraints.emplace_back(std::move(std::get<Dependency::Fields>(built))); break;
                case 4: b.files.emplace_back(std::move(std::get<File::Fields>(built))); break;
                default: b.capabilities.emplace_back(std::move(std::get<Capability::Fields>(built))); break;
              }
            }
          },
          *owner.builder);
      ++f.count;
      return true;
    }
    if (auto* module = std::get_if<Module::Fields>(&*f.builder)) {
      module->component = Component(std::move(std::get<Component::Fields>(built)));
    } else {
      std::get<Variant::Fields>(*f.builder).availableAt = AvailableAt(std::move(std::get<AvailableAt::Fields>(built)));
    }
    return valueDone();
  }

  // ---- errors ----

  // `what` + " for " + the path of the value at hand, when there is one.
  std::string describe(std::string what) const {
    std::string path;
    for (const Frame& f : frames_) {
      switch (f.kind) {
        case Frame::Kind::Record:
          if (f.member >= 0) {
            if (!path.empty()) path += '.';
            appendQuoted(path, memberOf(f).name);
          }
          break;
        case Frame::Kind::List:
          path += '[';
          path += std::to_string(f.count);
          path += ']';
          break;
        case Frame::Kind::Map:
          path += '.';
          appendQuoted(path, f.key);
          break;
      }
    }
    if (path.empty()) return what;
    what += " for ";
    what += path;
    return what;
  }

  static std::string_view kindText(Slot s) {
    switch (s) {
      case Slot::Text: return "expected a string";
      case Slot::Record: return "expected an object";
      case Slot::OptRecord: return "expected an object or null";
      case Slot::List: return "expected an array or null";
      case Slot::Attributes:
      case Slot::VersionMap: return "expected an object or null";
      case Slot::OptBool: return "expected a boolean or null";
      case Slot::OptInt64: return "expected a 64-bit integer or null";
      case Slot::OptText: return "expected a string or null";
      case Slot::Top:
      case Slot::Element: return "expected an object";
      case Slot::AttributeValue: return "expected a string or a 32-bit integer";
      case Slot::VersionValue: return "expected a string";
    }
    return "expected a value";
  }

  bool kindError(const Span& s) {
    return fail(describe(std::string(kindText(slot()))), s.start);
  }

  bool fail(std::string what, std::size_t offset) {
    error_.emplace(std::move(what), offset);
    stopped_ = true;
    return false;
  }

  // The reader's own fault; a value of an optional member that starts with "n" and is not
  // null gets the fixed message.
  JsonError readerError(const JsonError& e) const {
    if (skip_ || frames_.empty()) return e;
    const Frame& f = frames_.back();
    if (f.kind != Frame::Kind::Record || f.member < 0) return e;
    Slot s = memberOf(f).slot;
    if (s != Slot::OptRecord && s != Slot::OptBool && s != Slot::OptInt64 && s != Slot::OptText) return e;
    std::size_t i = valueStart_;
    auto space = [&](std::size_t at) {
      return at < input_.size() && (input_[at] == ' ' || input_[at] == '\t' || input_[at] == '\n' || input_[at] == '\r');
    };
    while (space(i)) ++i;
    if (i >= input_.size() || input_[i] != ':') return e;
    ++i;
    while (space(i)) ++i;
    if (i < input_.size() && input_[i] == 'n') return JsonError(std::string(kExpectedValueOrNull), i);
    return e;
  }

  std::string_view input_;
  std::deque<Frame> frames_;
  std::optional<GradleModule> result_;
  std::optional<JsonError> error_;
  bool stopped_ = false;
  bool skip_ = false;
  std::size_t skipDepth_ = 0;
  std::size_t valueStart_ = 0;
};

}  // namespace

std::expected<GradleModule, JsonError> GradleModule::Codec::decode(std::string_view text) const {
  return Decoder(text).run();
}

const GradleModule::Codec& GradleModule::codec() {
  static const os::NeverDestroyed<Codec> codec;
  return *codec;
}

}  // namespace pelorand::maven
