// Flattening in one pass: the reader's events build a compact outline of the objects (member
// names, value spans, sibling links), arrays and scalars standing as spans only. The outline
// is then walked once. Members are visited from the last one in the file to the first and the
// first entry written under a name is kept, which gives the same table as writing every
// member in file order with later ones replacing earlier ones; a repeated member name is
// visited once, as its last occurrence, so nothing an earlier occurrence held survives.
#include "brondel/config/config_db.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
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
      out_.try_emplace(std::move(full), bytes_.substr(m.rawStart, m.end - m.rawStart));
    }
  }

 private:
  const Outline& outline_;
  std::string_view bytes_;
  ConfigDb::RawEntries& out_;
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
  Outline outline;
  auto read = pelorand::util::json::readJson(bytes, outline, ReadOptions{.maxDepth = kMaxNesting});
  if (!read) return std::unexpected(ConfigDbFormatError(formatMessage(path), read.error()));
  RawEntries entries;
  if (!outline.empty()) {
    entries.reserve(outline.members.size());
    Flattener(outline, bytes, entries).walk(0, nullptr);
  }
  return ConfigDb(std::move(entries));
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
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemFailure(errno);
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  auto db = apply(bytes, path.string());
  if (!db) return std::unexpected(OpenError(std::move(db.error())));
  return std::move(*db);
}

std::string ConfigDb::toString() const {
  return "ConfigDb(" + std::to_string(rawEntries_.size()) + " entries)";
}

}  // namespace brondel::config
