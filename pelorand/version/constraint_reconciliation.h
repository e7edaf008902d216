// `ConstraintReconciliation`: how the constraints of all dependencies on one module are
// combined. All three strategies merge the constraints; no result is a version conflict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pelorand/util/record/record.h"

#include "pelorand/version/version_constraint.h"

namespace pelorand::version {

class ConstraintReconciliation {
 public:
  static const ConstraintReconciliation Default;
  static const ConstraintReconciliation SemVer;
  static const ConstraintReconciliation Strict;

  [[nodiscard]] std::optional<VersionConstraint> reconcile(std::span<const VersionConstraint> constraints) const;
  [[nodiscard]] std::optional<VersionConstraint> reconcile(
      std::initializer_list<VersionConstraint> constraints) const;

  // Display name: "Default", "SemVer", "Strict".
  std::string_view toString() const;

  friend constexpr bool operator==(ConstraintReconciliation a, ConstraintReconciliation b) {
    return a.kind_ == b.kind_;
  }

  std::size_t hash() const;

 private:
  friend util::record::Access;
  // A case without fields: equality by kind; text, view prefix and hash by the display name.
  static constexpr auto recordShape() {
    using R = ConstraintReconciliation;
    return util::record::shape("ConstraintReconciliation")
        .withEquality([](const R& a, const R& b) { return a.kind_ == b.kind_; })
        .withHash([](const R& r) { return std::hash<std::string_view>()(r.toString()); })
        .withText([](const R& r) { return std::string(r.toString()); })
        .withPrefix([](const R& r) { return std::string(r.toString()); });
  }

 public:
  PELORAND_RECORD_VIEW(ConstraintReconciliation)

 private:
  enum class Kind : std::uint8_t { Default, SemVer, Strict };
  constexpr explicit ConstraintReconciliation(Kind kind) : kind_(kind) {}
  Kind kind_;
};

inline constexpr ConstraintReconciliation ConstraintReconciliation::Default{
    ConstraintReconciliation::Kind::Default};
inline constexpr ConstraintReconciliation ConstraintReconciliation::SemVer{
    ConstraintReconciliation::Kind::SemVer};
inline constexpr ConstraintReconciliation ConstraintReconciliation::Strict{
    ConstraintReconciliation::Kind::Strict};

// As a field of another record: the hash of the display name, as the constants hash.
inline std::int32_t fieldHash(const ConstraintReconciliation& r) { return util::hashing::ofString(r.toString()); }

}  // namespace pelorand::version

template <>
struct std::hash<pelorand::version::ConstraintReconciliation> {
  std::size_t operator()(const pelorand::version::ConstraintReconciliation& r) const noexcept {
    return r.hash();
  }
};
