/*
 * Turns Ivy pattern text into a tree of elements, then flattens that tree into a plain Pattern
 * once property values are known. Parser descends recursively: chunks() asks elementAt() for one
 * element at a time, and groups and alternatives call chunks() again one level deeper. The steps
 * share only the text and a cursor passed by reference. resolve() walks the finished tree, and
 * substituteProperties() turns any names it could not resolve into a single error.
 */
#include "pelorand/ivy/properties_pattern.h"

namespace pelorand::ivy {
namespace {

using Chunks = PropertiesPattern::Chunks;
using ChunkOrProperty = PropertiesPattern::ChunkOrProperty;

// The hyphen is left out on purpose of these rules: it separates only inside "${...}", so "a-b"
// elsewhere stays one constant.
bool special(char c) {
  switch (c) {
    case '[': case ']': case '{': case '}': case '(': case ')': case '$':
      return true;
    default:
      return false;
  }
}

// One left-to-right pass; the character at the cursor picks the rule. An element that cannot
// be completed ends the sequence it was tried in, just before it.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  Chunks chunks(std::size_t& pos, int depth) {
    Chunks out;
    while (pos < s_.size()) {
      // The element is tried on a copy of the cursor, which is kept only on success. For "a(b" the
      // cursor therefore stays on "(", and the result is just Const("a"). An enclosing group then
      // finds "(" where it needs its closer and fails too, which is how one open element undoes
      // every group around it.
      std::size_t at = pos;
      auto element = elementAt(at, depth);
      if (!element) break;
      out.push_back(std::move(*element));
      pos = at;
    }
    return out;
  }

 private:
  // Needs pos to be inside the text. A closing character or a lone "{" starts no element, so it
  // ends the sequence and is left for the caller to match.
  std::optional<ChunkOrProperty> elementAt(std::size_t& pos, int depth) {
    const char c = s_[pos];
    // The current character is not special, so the run has at least one character: constants are
    // never empty and the loop in chunks() moves on.
    if (!special(c)) return PropertiesPattern::Const(std::string(run(pos, false)));
    if (c == '$') return property(pos, depth);
    if (c == '[') return variable(pos);
    if (c == '(') return optional(pos, depth);
    return std::nullopt;
  }

  std::string_view run(std::size_t& pos, bool noHyphen) {
    const std::size_t start = pos;
    while (pos < s_.size() && !special(s_[pos]) && !(noHyphen && s_[pos] == '-')) ++pos;
    return s_.substr(start, pos - start);
  }

  bool take(std::size_t& pos, char c) {
    if (pos < s_.size() && s_[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }

  std::optional<ChunkOrProperty> property(std::size_t& pos, int depth) {
    if (!take(pos, '$') || !take(pos, '{')) return std::nullopt;
    auto name = run(pos, true);
    if (name.empty()) return std::nullopt;
    std::optional<Chunks> alternative;
    // Only the first hyphen separates: "${a-b-c}" has the name "a" and the alternative "b-c".
    // "${a-}" holds an empty alternative, which differs from the absent one of "${a}".
    if (take(pos, '-')) {
      if (depth + 1 > PropertiesPattern::kMaxNesting) return std::nullopt;
      alternative = chunks(pos, depth + 1);
    }
    if (!take(pos, '}')) return std::nullopt;
    return PropertiesPattern::Prop(std::string(name), std::move(alternative));
  }

  std::optional<ChunkOrProperty> variable(std::size_t& pos) {
    if (!take(pos, '[')) return std::nullopt;
    auto name = run(pos, false);
    if (name.empty() || !take(pos, ']')) return std::nullopt;
    return PropertiesPattern::Var(std::string(name));
  }

  std::optional<ChunkOrProperty> optional(std::size_t& pos, int depth) {
    // The depth is checked before recursing, so long runs of "(" cannot exhaust the stack.
    // Alternatives count towards the same limit.
    if (depth + 1 > PropertiesPattern::kMaxNesting || !take(pos, '(')) return std::nullopt;
    auto content = chunks(pos, depth + 1);
    if (!take(pos, ')')) return std::nullopt;
    return PropertiesPattern::Opt(std::move(content));
  }

  std::string_view s_;
};

// Resolves a sequence into pattern chunks, collecting every missing property name.
void resolve(const Chunks& chunks, const PropertiesPattern::Properties& properties, Pattern::Chunks& out,
             std::vector<std::string>& missing) {
  for (const auto& element : chunks) {
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          if constexpr (std::is_same_v<T, PropertiesPattern::Const>) {
            out.emplace_back(Pattern::Const(c.value()));
          } else if constexpr (std::is_same_v<T, PropertiesPattern::Var>) {
            out.emplace_back(Pattern::Var(c.name()));
          } else if constexpr (std::is_same_v<T, PropertiesPattern::Opt>) {
            Pattern::Chunks content;
            // A group is kept only if its own content added no missing name; comparing counts
            // ignores names recorded earlier.
            const std::size_t before = missing.size();
            resolve(c.content(), properties, content, missing);
            if (missing.size() == before) out.emplace_back(Pattern::Opt(std::move(content)));
          } else {
            if (auto it = properties.find(c.name()); it != properties.end()) {
              // The value becomes constant text and is not parsed, so a value of "[x]" yields no
              // variable. The alternative is not visited either, so missing names inside it do not
              // matter.
              out.emplace_back(Pattern::Const(it->second));
            } else if (c.alternative()) {
              // The alternative is spliced into the surrounding sequence: "x/${a-b}/y" gives three
              // separate constants, "x/", "b" and "/y".
              resolve(*c.alternative(), properties, out, missing);
            } else {
              missing.push_back(c.name());
            }
          }
        },
        element.value());
  }
}

}  // namespace

PropertiesPattern::Opt::Opt(Chunks content) : content_(std::move(content)) {}
PropertiesPattern::Prop::Prop(std::string name, std::optional<Chunks> alternative)
    : name_(std::move(name)), alternative_(std::move(alternative)) {}

std::int32_t PropertiesPattern::ChunkOrProperty::hashCode() const {
  return std::visit([](const auto& c) { return static_cast<std::int32_t>(c.hashCode()); }, v_);
}
std::string PropertiesPattern::ChunkOrProperty::toString() const {
  return std::visit([](const auto& c) { return c.toString(); }, v_);
}

std::expected<PropertiesPattern, std::string> PropertiesPattern::parse(std::string_view text) {
  Parser parser(text);
  std::size_t pos = 0;
  // Whatever follows the cursor when chunks() stops is dropped without an error.
  return PropertiesPattern(parser.chunks(pos, 0));
}

std::expected<Pattern, std::string> PropertiesPattern::substituteProperties(const Properties& properties) const {
  Pattern::Chunks out;
  std::vector<std::string> missing;
  resolve(chunks_, properties, out, missing);
  // A single missing name discards the whole output. Names are reported in text order with repeats
  // kept, so "${x}/${y}/${x}" reports "x, y, x".
  if (missing.empty()) return Pattern(std::move(out));
  std::string error = "Property(ies) not found: ";
  for (std::size_t i = 0; i < missing.size(); ++i) {
    if (i) error += ", ";
    error += missing[i];
  }
  return std::unexpected(std::move(error));
}

}  // namespace pelorand::ivy
