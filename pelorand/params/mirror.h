// Mirrors: rewrites of the repository list before a resolution. A Maven mirror sends whole
// Maven roots (or every one, with "*") to one root; a tree mirror moves whatever lies below
// a URL prefix to the same place below another prefix, for Maven roots and Ivy patterns.
//
//   auto m = Mirror::parse("tree:https://mirror.example/m2=https://repo.example/m2");
//   auto repos = Mirror::replace(repositories, {*m});
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pelorand/core/artifact.h"
#include "pelorand/core/repository.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/record/text_form.h"

namespace pelorand::params {

class Mirror {
 public:
  using RepositoryPtr = std::shared_ptr<const core::Repository>;

  virtual ~Mirror() = default;
  // The rewritten repository when this mirror claims `repository`.
  virtual std::optional<RepositoryPtr> matches(const RepositoryPtr& repository) const = 0;
  virtual std::string toString() const = 0;
  // Whether `other` is this mirror: of the same kind, with the same sources and destination.
  virtual bool sameAs(const Mirror& other) const = 0;
  // The hash that goes with `sameAs`.
  virtual std::int32_t hashCode() const = 0;
  friend bool operator==(const Mirror& a, const Mirror& b) { return a.sameAs(b); }

  // "tree:" or "maven:" (exactly, at the very start), then "dest=source1;source2;...";
  // without a prefix a Maven mirror.
  [[nodiscard]] static std::expected<std::shared_ptr<const Mirror>, std::string> parse(std::string_view text);
  // The destination and the sources of the text after the kind prefix.
  [[nodiscard]] static std::expected<std::pair<std::string, std::vector<std::string>>, std::string> parseMirrorString(
      std::string_view text);
  // Each repository takes the rewrite of the first mirror that claims it; equal results
  // then collapse into their first occurrence.
  [[nodiscard]] static std::vector<RepositoryPtr> replace(const std::vector<RepositoryPtr>& repositories,
                                                          const std::vector<std::shared_ptr<const Mirror>>& mirrors);

 protected:
  // The field list both kinds share, named `name`. Mirror URLs may carry user information:
  // their texts never show it.
  template <class M>
  static constexpr auto mirrorShape(std::string_view name) {
    using util::record::field;
    return util::record::shape(
        name,
        field("from", &M::from).text([](const std::vector<std::string>& from) {
          return util::text::listOf(from, [](const std::string& url) { return core::Artifact::maskUserInfo(url); });
        }),
        field("to", &M::to).text([](const std::string& to) { return core::Artifact::maskUserInfo(to); }));
  }
};

class MavenMirror final : public Mirror, public util::record::Derive<MavenMirror> {
 public:
  MavenMirror(std::vector<std::string> from, std::string to);
  const std::vector<std::string>& from() const noexcept { return from_; }
  const std::string& to() const noexcept { return to_; }
  bool matchesAll() const noexcept { return matchesAll_; }

  std::optional<RepositoryPtr> matches(const RepositoryPtr& repository) const override;
  std::string toString() const override { return util::record::text(*this); }
  bool sameAs(const Mirror& other) const override { return util::record::sameAs(*this, other); }
  std::int32_t hashCode() const override;

 private:
  friend util::record::Access;
  static constexpr auto recordShape() { return mirrorShape<MavenMirror>("MavenMirror"); }
  std::vector<std::string> from_;
  std::string to_;
  // Derived from `from_`: takes no part in the record.
  bool matchesAll_;
};

class TreeMirror final : public Mirror, public util::record::Derive<TreeMirror> {
 public:
  TreeMirror(std::vector<std::string> from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}
  const std::vector<std::string>& from() const noexcept { return from_; }
  const std::string& to() const noexcept { return to_; }

  std::optional<RepositoryPtr> matches(const RepositoryPtr& repository) const override;
  std::string toString() const override { return util::record::text(*this); }
  bool sameAs(const Mirror& other) const override { return util::record::sameAs(*this, other); }
  std::int32_t hashCode() const override;

 private:
  friend util::record::Access;
  static constexpr auto recordShape() { return mirrorShape<TreeMirror>("TreeMirror"); }
  std::vector<std::string> from_;
  std::string to_;
};

}  // namespace pelorand::params
