// Flattening. The common store (no member name repeated within an object, no nested object
// of more than 1024 members) is flattened in one pass straight from the reader's events:
// every value is written under its full name in file order, a later one replacing an earlier
// one. A store that breaks either rule is read again into a compact outline of its objects
// (member names, value spans, sibling links), which is walked from the last member in the
// file to the first, keeping the first entry written under a name: the same table as the
// one pass gives, except that a repeated name is visited once, as its last occurrence, so
// nothing an earlier occurrence held survives, and an object too large to split stands whole.
#include "brondel/config/config_db.h"

#include "pelorand/os/never_destroyed.h"
#include "pelorand/util/text/text_bound.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace brondel::config {
namespace {

using pelorand::util::json::JsonError;
using pelorand::util::json::JsonEvents;
using pelorand::util::json::ReadOptions;
using pelorand::util::json::Span;

constexpr std::uint32_t kNone = UINT32_MAX;
constexpr std::size_t kMaxMembers = 1024;

enum class ValueKind : std::uint8_t { Pending, Nothing, Leaf, Object };

struct Member {
  std::string name;
  std::uint32_t previous;  // the member before it in the same object
  ValueKind kind = ValueKind::Pending;
  std::uint32_t object = kNone;
  std::size_t rawStart = 0;
  std::size_t end = 0;
};

struct Object {
  std::uint32_t last = kNone;
  std::uint32_t count = 0;
};

class Outline final : public JsonEvents {
 public:
  std::vector<Member> members;
  std::vector<Object> objects;

  bool null(const Span& s) override { return scalar(s, true); }
  bool boolean(bool, const Span& s) override { return scalar(s, false); }
  bool number(std::string_view, const Span& s) override { return scalar(s, false); }
  bool string(std::string&, const Span& s) override { return scalar(s, false); }

  bool key(std::string& name, const Span& s) override {
    if (inArray_) return true;
    Object& object = objects[open_.back()];
    if (++object.count > kMaxMembers && open_.size() == 1) return stop(pelorand::util::json::kTooManyMapInserts, s);
    members.push_back(Member{std::move(name), object.last});
    object.last = static_cast<std::uint32_t>(members.size() - 1);
    return true;
  }

  bool startObject(const Span& s) override {
    if (inArray_) return true;
    auto index = static_cast<std::uint32_t>(objects.size());
    objects.push_back(Object{});
    if (!open_.empty()) {
      Member& m = members.back();
      m.kind = ValueKind::Object;
      m.object = index;
      m.rawStart = s.rawStart;
    }
    open_.push_back(index);
    return true;
  }

  bool endObject(const Span& s) override {
    if (inArray_) return true;
    std::uint32_t index = open_.back();
    open_.pop_back();
    if (open_.empty()) return true;
    // The member holding this object is the last one of the enclosing object.
    Member& m = members[objects[open_.back()].last];
    m.end = s.end;
    if (objects[index].count == 0) m.kind = ValueKind::Nothing;
    return true;
  }

  bool startArray(const Span& s) override {
    if (open_.empty()) return stop("expected '{' or null", s);
    if (inArray_++ == 0) members.back().rawStart = s.rawStart;
    return true;
  }

  bool endArray(const Span& s) override {
    if (--inArray_ == 0) {
      Member& m = members.back();
      m.kind = ValueKind::Leaf;
      m.end = s.end;
    }
    return true;
  }

  JsonError stopReason() const override { return *stopped_; }

  // The top level was null: the empty store.
  bool empty() const { return objects.empty(); }

 private:
  bool scalar(const Span& s, bool isNull) {
    if (inArray_) return true;
    if (open_.empty()) return isNull || stop("expected '{' or null", s);
    Member& m = members.back();
    m.kind = isNull ? ValueKind::Nothing : ValueKind::Leaf;
    m.rawStart = s.rawStart;
    m.end = s.end;
    return true;
  }

  bool stop(std::string_view expected, const Span& s) {
    stopped_ = JsonError(std::string(expected), s.start);
    return false;
  }

  std::vector<std::uint32_t> open_;  // objects being read, outermost first
  std::size_t inArray_ = 0;          // depth inside an array member
  std::optional<JsonError> stopped_;
};

class Flattener {
 public:
  Flattener(const Outline& outline, std::string_view bytes, ConfigDb::RawEntries& out)
      : outline_(outline), bytes_(bytes), out_(out) {}

  void walk(std::uint32_t objectIndex, const std::string* prefix) {
    const Object& object = outline_.objects[objectIndex];
    // Names already visited in this object: a few inline, a hash set for larger objects.
    std::array<std::string_view, 8> seenSmall;
    std::size_t smallCount = 0;
    std::optional<std::unordered_set<std::string_view>> seenLarge;
    if (object.count > seenSmall.size()) seenLarge.emplace(object.count);
    for (std::uint32_t i = object.last; i != kNone; i = outline_.members[i].previous) {
      const Member& m = outline_.members[i];
      if (seenLarge) {
        if (!seenLarge->insert(m.name).second) continue;
      } else {
        auto end = seenSmall.begin() + static_cast<std::ptrdiff_t>(smallCount);
        if (std::find(seenSmall.begin(), end, m.name) != end) continue;
        seenSmall[smallCount++] = m.name;
      }
      if (m.kind == ValueKind::Nothing) continue;
      std::string full;
      if (prefix) {
        full.reserve(prefix->size() + 1 + m.name.size());
        full += *prefix;
        full += '.';
      }
      full += m.name;
      if (m.kind == ValueKind::Object && outline_.objects[m.object].count <= kMaxMembers) {
        walk(m.object, &full);
        continue;
      }
      // A scalar, an array, or an object too large to split.
      if (out_.find(std::string_view(full)) == out_.end()) out_.emplace(std::string_view(full), bytes_.substr(m.rawStart, m.end - m.rawStart));
    }
  }

 private:
  const Outline& outline_;
  std::string_view bytes_;
  ConfigDb::RawEntries& out_;
};

// The one pass. Stops (with `needsOutline`) at the first repeated member name or nested
// object of more than 1024 members; names are compared by hash, so a collision only costs
// the slower path.
class OnePass final : public JsonEvents {
 public:
  OnePass(std::string_view bytes, ConfigDb::RawEntries& out) : bytes_(bytes), out_(out) {}

  bool needsOutline = false;
  bool sawObject = false;

  bool null(const Span& s) override { return scalar(s, true); }
  bool boolean(bool, const Span& s) override { return scalar(s, false); }
  bool number(std::string_view, const Span& s) override { return scalar(s, false); }
  bool string(std::string&, const Span& s) override { return scalar(s, false); }

  bool key(std::string& name, const Span& s) override {
    if (inArray_) return true;
    Frame& frame = frames_.back();
    if (++frame.count > kMaxMembers) {
      if (frames_.size() == 1) return stop(pelorand::util::json::kTooManyMapInserts, s);
      return fallBack();
    }
    std::uint64_t h = std::hash<std::string>()(name);
    if (frame.count > 32 && !frame.large) {
      frame.large.emplace(frame.names.begin(), frame.names.end());
    }
    if (frame.large) {
      if (!frame.large->insert(h).second) return fallBack();
    } else {
      if (std::find(frame.names.begin(), frame.names.end(), h) != frame.names.end()) return fallBack();
      frame.names.push_back(h);
    }
    path_.resize(frame.prefixLength);
    path_ += name;
    return true;
  }

  bool startObject(const Span& s) override {
    if (inArray_) return true;
    if (frames_.empty()) {
      sawObject = true;
      frames_.emplace_back();
      return true;
    }
    (void)s;
    path_ += '.';
    frames_.emplace_back();
    frames_.back().prefixLength = path_.size();
    return true;
  }

  bool endObject(const Span&) override {
    if (inArray_) return true;
    frames_.pop_back();
    return true;
  }

  bool startArray(const Span& s) override {
    if (frames_.empty()) return stop("expected '{' or null", s);
    if (inArray_++ == 0) arrayStart_ = s.rawStart;
    return true;
  }

  bool endArray(const Span& s) override {
    if (--inArray_ == 0) put(arrayStart_, s.end);
    return true;
  }

  JsonError stopReason() const override { return stopped_.value_or(JsonError("outline needed", 0)); }

 private:
  struct Frame {
    std::size_t prefixLength = 0;
    std::uint32_t count = 0;
    std::vector<std::uint64_t> names;
    std::optional<std::unordered_set<std::uint64_t>> large;
  };

  bool scalar(const Span& s, bool isNull) {
    if (inArray_) return true;
    if (frames_.empty()) return isNull || stop("expected '{' or null", s);
    if (!isNull) put(s.rawStart, s.end);
    return true;
  }

  void put(std::size_t rawStart, std::size_t end) {
    std::string_view value = bytes_.substr(rawStart, end - rawStart);
    // One lookup; a name met again (rare) costs a node in the arena.
    auto [at, added] = out_.emplace(std::string_view(path_), value);
    if (!added) at->second.assign(value);
  }

  bool fallBack() {
    needsOutline = true;
    return false;
  }

  bool stop(std::string_view expected, const Span& s) {
    stopped_ = JsonError(std::string(expected), s.start);
    return false;
  }

  std::string_view bytes_;
  ConfigDb::RawEntries& out_;
  std::vector<Frame> frames_;
  std::string path_;
  std::size_t inArray_ = 0;
  std::size_t arrayStart_ = 0;
  std::optional<JsonError> stopped_;
};

std::string formatMessage(const std::optional<std::string>& path) {
  std::string message = "Error parsing config DB";
  if (path) {
    message += ' ';
    message += *path;
  }
  return message;
}

}  // namespace

std::string ConfigDbFormatError::describe() const {
  std::string out = message_;
  if (const auto* json = std::get_if<pelorand::util::json::JsonError>(&cause_)) {
    out += ": ";
    out += json->message();
  } else if (const auto* entry = std::get_if<EntryError>(&cause_)) {
    out += ": ";
    out += entry->describe();
  }
  return out;
}

std::string ConfigDbReadError::message() const {
  return "Error reading config DB " + path.string() + ": " + reason;
}

std::expected<ConfigDb, ConfigDbFormatError> ConfigDb::apply(std::string_view bytes, std::optional<std::string> path) {
  const ReadOptions options{.maxDepth = kMaxNesting};
  // Names and values take about as many bytes as the file; one first block of that size
  // keeps the arena from growing step by step.
  auto table = std::make_shared<Table>(bytes.size() + 256);
  RawEntries& entries = table->entries;
  // Most stores hold a value every few dozen bytes; growing the table step by step would
  // rehash it a dozen times on a large store.
  entries.reserve(bytes.size() / 64 + 8);
  OnePass pass(bytes, entries);
  auto read = pelorand::util::json::readJson(bytes, pass, options);
  if (read) return ConfigDb(std::shared_ptr<const Table>(std::move(table)));
  if (!pass.needsOutline) return std::unexpected(ConfigDbFormatError(formatMessage(path), read.error()));

  entries.clear();
  Outline outline;
  read = pelorand::util::json::readJson(bytes, outline, options);
  if (!read) return std::unexpected(ConfigDbFormatError(formatMessage(path), read.error()));
  if (!outline.empty()) {
    entries.reserve(outline.members.size());
    Flattener(outline, bytes, entries).walk(0, nullptr);
  }
  return ConfigDb(std::shared_ptr<const Table>(std::move(table)));
}

std::expected<ConfigDb, ConfigDb::OpenError> ConfigDb::open(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return empty();
  auto failure = [&](std::string reason) { return std::unexpected(OpenError(ConfigDbReadError{path, std::move(reason)})); };
  auto systemFailure = [&](int error) { return failure(std::generic_category().message(error)); };
  // Non-blocking, so that a FIFO put in the store's place cannot hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return systemFailure(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (::fstat(fd, &st) != 0) return systemFailure(errno);
  if (S_ISDIR(st.st_mode)) return systemFailure(EISDIR);
  if (!S_ISREG(st.st_mode)) return failure("not a regular file");
  // Refused before it is held: by its size, and by what it gives should it grow meanwhile.
  constexpr std::size_t limit = pelorand::util::kMaxTextBytes;
  const std::string tooLarge = "larger than " + std::to_string(limit) + " bytes, not read";
  if (static_cast<std::uintmax_t>(st.st_size) > limit) return failure(tooLarge);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemFailure(errno);
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > limit) return failure(tooLarge);
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  auto db = apply(bytes, path.string());
  if (!db) return std::unexpected(OpenError(std::move(db.error())));
  return std::move(*db);
}

ConfigDb::ConfigDb(const std::unordered_map<std::string, std::string>& entries) {
  auto table = std::make_shared<Table>(256);
  for (const auto& [name, value] : entries) table->entries.emplace(std::string_view(name), std::string_view(value));
  table_ = std::move(table);
}

ConfigDb ConfigDb::empty() {
  static const pelorand::os::NeverDestroyed<std::shared_ptr<const Table>> none(std::make_shared<const Table>(0));
  return ConfigDb(*none);
}

std::string ConfigDb::toString() const {
  return "ConfigDb(" + std::to_string(rawEntries().size()) + " entries)";
}

}  // namespace brondel::config
