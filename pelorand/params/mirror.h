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

#include "pelorand/core/repository.h"

namespace pelorand::params {

class Mirror {
 public:
  using RepositoryPtr = std::shared_ptr<const core::Repository>;

  virtual ~Mirror() = default;
  // The rewritten repository when this mirror claims `repository`.
  virtual std::optional<RepositoryPtr> matches(const RepositoryPtr& repository) const = 0;
  virtual std::string toString() const = 0;
  virtual std::int32_t hashCode() const = 0;
  virtual bool equals(const Mirror& other) const = 0;
  friend bool operator==(const Mirror& a, const Mirror& b) { return a.equals(b); }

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
};

class MavenMirror final : public Mirror {
 public:
  MavenMirror(std::vector<std::string> from, std::string to);
  const std::vector<std::string>& from() const noexcept { return from_; }
  const std::string& to() const noexcept { return to_; }
  bool matchesAll() const noexcept { return matchesAll_; }

  std::optional<RepositoryPtr> matches(const RepositoryPtr& repository) const override;
  std::string toString() const override;
  std::int32_t hashCode() const override;
  bool equals(const Mirror& other) const override;

 private:
  std::vector<std::string> from_;
  std::string to_;
  bool matchesAll_;
};

class TreeMirror final : public Mirror {
 public:
  TreeMirror(std::vector<std::string> from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}
  const std::vector<std::string>& from() const noexcept { return from_; }
  const std::string& to() const noexcept { return to_; }

  std::optional<RepositoryPtr> matches(const RepositoryPtr& repository) const override;
  std::string toString() const override;
  std::int32_t hashCode() const override;
  bool equals(const Mirror& other) const override;

 private:
  std::vector<std::string> from_;
  std::string to_;
};

}  // namespace pelorand::params
