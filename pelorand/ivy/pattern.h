// Ivy layout templates: constant text, named variables and optional groups. A repository
// fills a pattern's variables on every lookup to get a file location; a group vanishes when
// one of its own variables has no value, while a missing variable outside every group is an
// error.
//
//   auto location = Pattern::default_().addPrefix("file:/repo/").substituteVariables(vars);
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/record.h"

namespace pelorand::ivy {

class Pattern {
 public:
  class Chunk;
  using Chunks = std::vector<Chunk>;
  using Variables = std::map<std::string, std::string>;

  // Literal text.
  class Const : public util::record::Derive<Const> {
   public:
    explicit Const(std::string value) : value_(std::move(value)) {}
    const std::string& value() const noexcept { return value_; }
    std::string string() const { return value_; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() { return util::record::shape("Const", util::record::field("value", &Const::value_)); }
    std::string value_;
  };

  // "[name]": filled from the variables.
  class Var : public util::record::Derive<Var> {
   public:
    explicit Var(std::string name) : name_(std::move(name)) {}
    const std::string& name() const noexcept { return name_; }
    std::string string() const { return "[" + name_ + "]"; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() { return util::record::shape("Var", util::record::field("name", &Var::name_)); }
    std::string name_;
  };

  // "(...)": kept only when every variable directly inside has a value.
  class Opt : public util::record::Derive<Opt> {
   public:
    explicit Opt(Chunks content);
    const Chunks& content() const noexcept { return content_; }
    std::string string() const;

   private:
    friend util::record::Access;
    static constexpr auto recordShape() { return util::record::shape("Opt", util::record::field("content", &Opt::content_)); }
    Chunks content_;
  };

  // One of the three chunk records.
  class Chunk {
   public:
    Chunk(Const c) : v_(std::move(c)) {}  // NOLINT: every record is a chunk
    Chunk(Var v) : v_(std::move(v)) {}    // NOLINT
    Chunk(Opt o) : v_(std::move(o)) {}    // NOLINT

    const Const* asConst() const noexcept { return std::get_if<Const>(&v_); }
    const Var* asVar() const noexcept { return std::get_if<Var>(&v_); }
    const Opt* asOpt() const noexcept { return std::get_if<Opt>(&v_); }

    // The pattern text of the chunk, nothing escaped.
    std::string string() const;
    std::int32_t hashCode() const;
    std::string toString() const;
    int productArity() const noexcept { return 1; }
    std::string productPrefix() const;

    friend bool operator==(const Chunk&, const Chunk&) = default;

   private:
    std::variant<Const, Var, Opt> v_;
  };

  Pattern() : Pattern(Chunks{}) {}
  explicit Pattern(Chunks chunks);

  const Chunks& chunks() const noexcept { return d_->chunks; }

  // The chunks' texts concatenated.
  std::string string() const;
  // The values of the leading Const chunks; computed once per pattern.
  const std::string& constStart() const;

  // The expanded text, or "Variables not found: a, b" naming every missing variable outside
  // the groups that vanished, in chunk order, repetitions kept. Values go in verbatim.
  [[nodiscard]] std::expected<std::string, std::string> substituteVariables(const Variables& variables) const;

  // One value put into an expansion: the variable, its value, where the value starts.
  struct Filled {
    std::string_view name;
    std::string_view value;
    std::size_t offset;
  };
  // As substituteVariables, also telling which values went where (views into `variables`).
  [[nodiscard]] std::expected<std::string, std::string> substituteVariables(const Variables& variables,
                                                                            std::vector<Filled>& filled) const;

  // Values by name for one expansion without building a map: views into values the caller
  // keeps, looked up from the last one added, so that a later value of a name hides an
  // earlier one (as assigning into a map would).
  class VariableList {
   public:
    void add(std::string_view name, std::string_view value);
    // The entry of the name, or null.
    const std::pair<std::string_view, std::string_view>* find(std::string_view name) const noexcept;
    // Each entry in the order added.
    template <class F>
    void forEach(F&& f) const {
      for (std::size_t i = 0; i < size_; ++i) f(inline_[i].first, inline_[i].second);
      for (const auto& [name, value] : more_) f(name, value);
    }

   private:
    static constexpr std::size_t kInline = 12;
    std::pair<std::string_view, std::string_view> inline_[kInline];
    std::size_t size_ = 0;
    std::vector<std::pair<std::string_view, std::string_view>> more_;
  };
  // As substituteVariables over a map, with the values of the list.
  [[nodiscard]] std::expected<std::string, std::string> substituteVariables(const VariableList& variables,
                                                                            std::vector<Filled>& filled) const;

  // Every Var named `name`, at any depth, replaced by `replacement`, not searched again.
  Pattern substitute(std::string_view name, const Chunks& replacement) const;
  // "defaultPattern" replaced by the chunks of default_().
  Pattern substituteDefault() const;
  // The chunk put first (the `+:` of the layouts that put a root before the default).
  Pattern prepend(Chunk chunk) const;
  Pattern addPrefix(std::string prefix) const;
  bool startsWith(std::string_view prefix) const;
  // One Const (the constant start less the prefix when it begins with it), then the chunks
  // after the leading constants.
  Pattern stripPrefix(std::string_view prefix) const;

  // '[organisation]/[module]/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[revision]/[type]s/[artifact](-[classifier]).[ext]'
  static const Pattern& default_();

  friend bool operator==(const Pattern& a, const Pattern& b) { return a.chunks() == b.chunks(); }
  std::int32_t hashCode() const;
  std::string toString() const;

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    return util::record::shape("Pattern", util::record::field("chunks", &Pattern::chunks));
  }

 public:
  PELORAND_RECORD_VIEW(Pattern)

 private:
  struct Data {
    Chunks chunks;
    util::Lazy<std::string> constStart;
  };
  std::shared_ptr<const Data> d_;
};

}  // namespace pelorand::ivy

PELORAND_RECORD_STD_HASH(pelorand::ivy::Pattern)
PELORAND_RECORD_STD_HASH(pelorand::ivy::Pattern::Const)
PELORAND_RECORD_STD_HASH(pelorand::ivy::Pattern::Var)
PELORAND_RECORD_STD_HASH(pelorand::ivy::Pattern::Opt)
