// A resolver setting given either as an environment variable or as a system property:
// `EnvEntry` names the pair, `EnvEntry::read` gives both current values as `EnvValues`.
// Which value wins and the default are up to each setting; a setting that names a folder or
// file reads through `readPath`, where an empty value counts as unset.
//
//   const EnvEntry cache("PELORAND_CACHE", "pelorand.cache");
//   EnvValues v = cache.read();      // v.env(), v.prop(): absent when not set
//   EnvValues p = cache.readPath();  // and absent when set to the empty text
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "pelorand/util/record/record.h"

namespace pelorand::util {

// A value that names a folder or file, with the empty text counted as unset: a script that
// exports an empty variable then gets the default, not the working folder.
inline std::optional<std::string> nonEmptyPath(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

class EnvValues : public record::Derive<EnvValues> {
 public:
  EnvValues(std::optional<std::string> env, std::optional<std::string> prop)
      : env_(std::move(env)), prop_(std::move(prop)) {}

  const std::optional<std::string>& env() const { return env_; }
  const std::optional<std::string>& prop() const { return prop_; }
  // Both values through `nonEmptyPath`.
  EnvValues withoutEmpty() const { return EnvValues(nonEmptyPath(env_), nonEmptyPath(prop_)); }

  // toString, the debug form: EnvValues(Some(value), None).

 private:
  friend record::Access;
  static constexpr auto recordShape() {
    // The hash combines the two values' std::hash.
    return record::shape("EnvValues", record::field("env", &EnvValues::env_), record::field("prop", &EnvValues::prop_))
        .withHash([](const EnvValues& v) {
          return std::hash<std::optional<std::string>>()(v.env_) * 31 + std::hash<std::optional<std::string>>()(v.prop_);
        });
  }

  std::optional<std::string> env_;
  std::optional<std::string> prop_;
};

class EnvEntry : public record::Derive<EnvEntry> {
 public:
  EnvEntry(std::string envName, std::string propName) : envName_(std::move(envName)), propName_(std::move(propName)) {}

  const std::string& envName() const { return envName_; }
  const std::string& propName() const { return propName_; }

  // Both values as they are now; a variable or property set to the empty text is present.
  // Nothing is trimmed or cached. Safe from any thread.
  EnvValues read() const;
  // `read` for a setting that names a folder or file: an empty value is absent.
  EnvValues readPath() const { return read().withoutEmpty(); }

  // toString, the debug form: EnvEntry(PELORAND_CACHE, pelorand.cache).

 private:
  friend record::Access;
  // The hash combines the two names' std::hash.
  static constexpr auto recordShape() {
    return record::shape("EnvEntry", record::field("envName", &EnvEntry::envName_),
                         record::field("propName", &EnvEntry::propName_))
        .withHash([](const EnvEntry& e) {
          return std::hash<std::string>()(e.envName_) * 31 + std::hash<std::string>()(e.propName_);
        });
  }

  std::string envName_;
  std::string propName_;
};

}  // namespace pelorand::util

template <>
struct std::hash<pelorand::util::EnvEntry> {
  std::size_t operator()(const pelorand::util::EnvEntry& e) const noexcept {
    return e.hashCode();
  }
};

template <>
struct std::hash<pelorand::util::EnvValues> {
  std::size_t operator()(const pelorand::util::EnvValues& v) const noexcept {
    return v.hashCode();
  }
};
