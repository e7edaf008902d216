/*
 * Expands templates into text and derives new templates from old ones. An expansion takes one
 * path: an adapter wraps the caller's map or list, a length pass sizes the buffer, and a recursive
 * pass fills it, cutting back groups that lack a value. Structural changes leave the existing
 * pattern as it was and wrap a new chunk list in a new Pattern. Copies of a pattern share their
 * chunks and the cached constant start.
 */
#include "pelorand/ivy/pattern.h"

#include <optional>

#include "pelorand/os/never_destroyed.h"

namespace pelorand::ivy {
namespace {

using Chunks = Pattern::Chunks;

void appendText(const Chunks& chunks, std::string& out) {
  for (const auto& c : chunks) {
    if (const auto* k = c.asConst()) {
      out += k->value();
    } else if (const auto* v = c.asVar()) {
      out += '[';
      out += v->name();
      out += ']';
    } else {
      out += '(';
      appendText(c.asOpt()->content(), out);
      out += ')';
    }
  }
}

// A name's value in a map, as the views an expansion records.
struct MapLookup {
  const Pattern::Variables& map;
  // The name returned is the map's own key, not the chunk's name, so a recorded view depends on
  // the map entry and not on the pattern.
  std::optional<std::pair<std::string_view, std::string_view>> find(const std::string& name) const {
    auto it = map.find(name);
    if (it == map.end()) return std::nullopt;
    return std::pair<std::string_view, std::string_view>(it->first, it->second);
  }
};

struct ListLookup {
  const Pattern::VariableList& list;
  std::optional<std::pair<std::string_view, std::string_view>> find(std::string_view name) const {
    const auto* entry = list.find(name);
    if (!entry) return std::nullopt;
    return *entry;
  }
};

// Expands into one buffer. Names are collected at the top level only (`missing`); inside a
// group a flag is enough, and a group that misses a variable is cut back off the buffer,
// with its filled values.
template <class Lookup>
void expand(const Chunks& chunks, const Lookup& variables, std::string& out, std::vector<std::string_view>* missing,
            bool& anyMissing, std::vector<Pattern::Filled>* filled) {
  for (const auto& c : chunks) {
    if (const auto* k = c.asConst()) {
      out += k->value();
    } else if (const auto* v = c.asVar()) {
      auto found = variables.find(v->name());
      if (!found) {
        // The walk goes on after a miss, so one error can name every missing top-level variable.
        anyMissing = true;
        if (missing) missing->push_back(v->name());
      } else {
        // The size before the append is where the value starts. A later cut only removes text
        // behind the values that stay, so their offsets hold.
        if (filled) filled->push_back({found->first, found->second, out.size()});
        out += found->second;
      }
    } else {
      const std::size_t mark = out.size();
      const std::size_t filledMark = filled ? filled->size() : 0;
      bool groupMissing = false;
      // The group gets its own flag, so a miss in a nested group cuts that one alone: ([a](-[b]))
      // with only a=A gives A. With only b=B the inner group still writes -B, and the outer cut
      // for the missing a removes it.
      expand(c.asOpt()->content(), variables, out, nullptr, groupMissing, filled);
      if (groupMissing) {
        out.resize(mark);
        if (filled) filled->resize(filledMark);
      }
    }
  }
}

// The length of the expansion when every group stays: one allocation for the result.
template <class Lookup>
std::size_t lengthBound(const Chunks& chunks, const Lookup& variables) {
  // Groups that will vanish still count, so the sum can exceed the result but not fall short:
  // r/[a](-[b][c]) with a=A and b=B reserves 5 for the 3 characters of r/A.
  std::size_t n = 0;
  for (const auto& c : chunks) {
    if (const auto* k = c.asConst()) {
      n += k->value().size();
    } else if (const auto* v = c.asVar()) {
      if (auto found = variables.find(v->name())) n += found->second.size();
    } else {
      n += lengthBound(c.asOpt()->content(), variables);
    }
  }
  return n;
}

template <class Lookup>
[[nodiscard]] std::expected<std::string, std::string> substituteImpl(const Chunks& chunks, const Lookup& variables,
                                                                     std::vector<Pattern::Filled>* filled) {
  std::string out;
  out.reserve(lengthBound(chunks, variables));
  std::vector<std::string_view> missing;
  bool anyMissing = false;
  expand(chunks, variables, out, &missing, anyMissing, filled);
  if (!anyMissing) return std::expected<std::string, std::string>(std::in_place, std::move(out));
  std::string error = "Variables not found: ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i) error += ", ";
    error += missing[i];
  }
  // Values found around the miss may have been recorded; a failed expansion hands none of them
  // back.
  if (filled) filled->clear();
  return std::unexpected(std::move(error));
}

// Reads one list and writes another, so an inserted replacement is not visited. An empty
// replacement drops the variable.
Chunks substituteChunks(const Chunks& chunks, std::string_view name, const Chunks& replacement) {
  Chunks out;
  out.reserve(chunks.size());
  for (const auto& c : chunks) {
    if (const auto* v = c.asVar(); v && v->name() == name) {
      out.insert(out.end(), replacement.begin(), replacement.end());
    } else if (const auto* o = c.asOpt()) {
      out.emplace_back(Pattern::Opt(substituteChunks(o->content(), name, replacement)));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

Pattern::Opt::Opt(Chunks content) : content_(std::move(content)) {}

std::string Pattern::Opt::string() const {
  std::string out = "(";
  appendText(content_, out);
  out += ')';
  return out;
}

std::string Pattern::Chunk::string() const {
  return std::visit([](const auto& c) { return c.string(); }, v_);
}
std::int32_t Pattern::Chunk::hashCode() const {
  return std::visit([](const auto& c) { return static_cast<std::int32_t>(c.hashCode()); }, v_);
}
std::string Pattern::Chunk::toString() const {
  return std::visit([](const auto& c) { return c.toString(); }, v_);
}
std::string Pattern::Chunk::productPrefix() const {
  return std::visit([](const auto& c) { return c.productPrefix(); }, v_);
}

Pattern::Pattern(Chunks chunks) : d_(std::make_shared<Data>()) {
  // The data was created non-const, so casting const away to fill it is defined. It has to happen
  // here, before copies share the data and rely on it not changing.
  std::const_pointer_cast<Data>(d_)->chunks = std::move(chunks);
}

std::int32_t Pattern::hashCode() const { return util::record::hash(*this); }
std::string Pattern::toString() const { return util::record::text(*this); }

std::string Pattern::string() const {
  std::string out;
  appendText(chunks(), out);
  return out;
}

const std::string& Pattern::constStart() const {
  return d_->constStart.get([this] {
    std::string out;
    for (const auto& c : chunks()) {
      const auto* k = c.asConst();
      // A variable or a group ends the start, even an empty group.
      if (!k) break;
      out += k->value();
    }
    return out;
  });
}

std::expected<std::string, std::string> Pattern::substituteVariables(const Variables& variables) const {
  return substituteImpl(chunks(), MapLookup{variables}, nullptr);
}

std::expected<std::string, std::string> Pattern::substituteVariables(const Variables& variables,
                                                                     std::vector<Filled>& filled) const {
  filled.clear();
  return substituteImpl(chunks(), MapLookup{variables}, &filled);
}

std::expected<std::string, std::string> Pattern::substituteVariables(const VariableList& variables,
                                                                     std::vector<Filled>& filled) const {
  filled.clear();
  return substituteImpl(chunks(), ListLookup{variables}, &filled);
}

void Pattern::VariableList::add(std::string_view name, std::string_view value) {
  // Entries are not removed, so everything in more_ is newer than the array: the thirteenth entry
  // is the first to go there. The search in find relies on this.
  if (size_ < kInline) {
    inline_[size_++] = {name, value};
  } else {
    more_.emplace_back(name, value);
  }
}

const std::pair<std::string_view, std::string_view>* Pattern::VariableList::find(std::string_view name) const noexcept {
  // Newest first: of a name added third and again thirteenth, the thirteenth is found. A pointer
  // into more_ may dangle after the next add, which can move the vector's storage.
  for (auto it = more_.rbegin(); it != more_.rend(); ++it) {
    if (it->first == name) return &*it;
  }
  for (std::size_t i = size_; i > 0; --i) {
    if (inline_[i - 1].first == name) return &inline_[i - 1];
  }
  return nullptr;
}

Pattern Pattern::substitute(std::string_view name, const Chunks& replacement) const {
  return Pattern(substituteChunks(chunks(), name, replacement));
}

Pattern Pattern::substituteDefault() const { return substitute("defaultPattern", default_().chunks()); }

// The chunk is not merged with a leading Const, so a/ put before b/ differs from a single a/b/
// chunk of the same text.
Pattern Pattern::prepend(Chunk chunk) const {
  Chunks out;
  out.reserve(chunks().size() + 1);
  out.push_back(std::move(chunk));
  out.insert(out.end(), chunks().begin(), chunks().end());
  return Pattern(std::move(out));
}

Pattern Pattern::addPrefix(std::string prefix) const { return prepend(Const(std::move(prefix))); }

// Only leading constants count: a/[x] does not start with a/b, whatever x expands to.
bool Pattern::startsWith(std::string_view prefix) const { return std::string_view(constStart()).starts_with(prefix); }

Pattern Pattern::stripPrefix(std::string_view prefix) const {
  std::string_view start = constStart();
  // This narrows a view and leaves the cached string whole.
  if (start.starts_with(prefix)) start.remove_prefix(prefix.size());
  Chunks out;
  out.emplace_back(Const(std::string(start)));
  // Skips the same constants that constStart joined, so their text is not put in twice.
  auto it = chunks().begin();
  while (it != chunks().end() && it->asConst()) ++it;
  out.insert(out.end(), it, chunks().end());
  return Pattern(std::move(out));
}

const Pattern& Pattern::default_() {
  // Built on the first call. The slashes of the scala_ and sbt_ parts and the dash of the
  // classifier lie inside their groups, so a vanished group leaves no empty path segment or stray
  // dash.
  static const os::NeverDestroyed<Pattern> pattern(Chunks{
      Var("organisation"),
      Const("/"),
      Var("module"),
      Const("/"),
      Opt({Const("scala_"), Var("scalaVersion"), Const("/")}),
      Opt({Const("sbt_"), Var("sbtVersion"), Const("/")}),
      Var("revision"),
      Const("/"),
      Var("type"),
      Const("s/"),
      Var("artifact"),
      Opt({Const("-"), Var("classifier")}),
      Const("."),
      Var("ext"),
  });
  return *pattern;
}

}  // namespace pelorand::ivy
