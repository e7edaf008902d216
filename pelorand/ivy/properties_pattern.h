// Ivy pattern text: the syntax of a Pattern ("[var]", "(group)", constant text) plus
// property references "${name}" and "${name-alternative}". Parsing never fails: malformed
// text is cut short before the first element that cannot be completed.
//
//   auto pattern = PropertiesPattern::parse(text)->substituteProperties({});
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pelorand/ivy/pattern.h"
#include "pelorand/util/record/record.h"

namespace pelorand::ivy {

class PropertiesPattern : public util::record::Derive<PropertiesPattern> {
 public:
  class ChunkOrProperty;
  using Chunks = std::vector<ChunkOrProperty>;
  using Properties = std::map<std::string, std::string>;

  // Groups and alternatives nest at most this deep; a deeper one fails like an unclosed one.
  static constexpr int kMaxNesting = 256;

  class Const : public util::record::Derive<Const> {
   public:
    explicit Const(std::string value) : value_(std::move(value)) {}
    const std::string& value() const noexcept { return value_; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() { return util::record::shape("Const", util::record::field("value", &Const::value_)); }
    std::string value_;
  };
  class Var : public util::record::Derive<Var> {
   public:
    explicit Var(std::string name) : name_(std::move(name)) {}
    const std::string& name() const noexcept { return name_; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() { return util::record::shape("Var", util::record::field("name", &Var::name_)); }
    std::string name_;
  };
  class Opt : public util::record::Derive<Opt> {
   public:
    explicit Opt(Chunks content);
    const Chunks& content() const noexcept { return content_; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() { return util::record::shape("Opt", util::record::field("content", &Opt::content_)); }
    Chunks content_;
  };
  class Prop : public util::record::Derive<Prop> {
   public:
    Prop(std::string name, std::optional<Chunks> alternative);
    const std::string& name() const noexcept { return name_; }
    const std::optional<Chunks>& alternative() const noexcept { return alternative_; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      return util::record::shape("Prop", util::record::field("name", &Prop::name_),
                                 util::record::field("alternative", &Prop::alternative_));
    }
    std::string name_;
    std::optional<Chunks> alternative_;
  };

  class ChunkOrProperty {
   public:
    ChunkOrProperty(Const c) : v_(std::move(c)) {}  // NOLINT: every record is an element
    ChunkOrProperty(Var v) : v_(std::move(v)) {}    // NOLINT
    ChunkOrProperty(Opt o) : v_(std::move(o)) {}    // NOLINT
    ChunkOrProperty(Prop p) : v_(std::move(p)) {}   // NOLINT

    const std::variant<Const, Var, Opt, Prop>& value() const noexcept { return v_; }
    std::int32_t hashCode() const;
    std::string toString() const;
    friend bool operator==(const ChunkOrProperty&, const ChunkOrProperty&) = default;

   private:
    std::variant<Const, Var, Opt, Prop> v_;
  };

  explicit PropertiesPattern(Chunks chunks) : chunks_(std::move(chunks)) {}
  const Chunks& chunks() const noexcept { return chunks_; }

  // The longest prefix of the text made of whole elements. Never the error side.
  [[nodiscard]] static std::expected<PropertiesPattern, std::string> parse(std::string_view text);

  // The Pattern with every reference resolved, or "Property(ies) not found: a, b".
  [[nodiscard]] std::expected<Pattern, std::string> substituteProperties(const Properties& properties) const;

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    return util::record::shape("PropertiesPattern", util::record::field("chunks", &PropertiesPattern::chunks_));
  }
  Chunks chunks_;
};

}  // namespace pelorand::ivy

PELORAND_RECORD_STD_HASH(pelorand::ivy::PropertiesPattern)
PELORAND_RECORD_STD_HASH(pelorand::ivy::PropertiesPattern::Const)
PELORAND_RECORD_STD_HASH(pelorand::ivy::PropertiesPattern::Var)
PELORAND_RECORD_STD_HASH(pelorand::ivy::PropertiesPattern::Opt)
PELORAND_RECORD_STD_HASH(pelorand::ivy::PropertiesPattern::Prop)
