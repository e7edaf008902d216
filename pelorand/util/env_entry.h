// A resolver setting given either as an environment variable or as a system property:
// `EnvEntry` names the pair, `EnvEntry::read` gives both current values as `EnvValues`.
// Which value wins, whether an empty one counts, and the default are up to each setting.
//
//   const EnvEntry cache("PELORAND_CACHE", "pelorand.cache");
//   EnvValues v = cache.read();  // v.env(), v.prop(): absent when not set
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pelorand::util {

class EnvValues {
 public:
  EnvValues(std::optional<std::string> env, std::optional<std::string> prop)
      : env_(std::move(env)), prop_(std::move(prop)) {}

  const std::optional<std::string>& env() const { return env_; }
  const std::optional<std::string>& prop() const { return prop_; }

  friend bool operator==(const EnvValues&, const EnvValues&) = default;
  // Debug form: EnvValues(Some(value), None).
  std::string toString() const;

 private:
  std::optional<std::string> env_;
  std::optional<std::string> prop_;
};

class EnvEntry {
 public:
  EnvEntry(std::string envName, std::string propName) : envName_(std::move(envName)), propName_(std::move(propName)) {}

  const std::string& envName() const { return envName_; }
  const std::string& propName() const { return propName_; }

  // Both values as they are now; a variable or property set to the empty text is present.
  // Nothing is trimmed or cached. Safe from any thread.
  EnvValues read() const;

  friend bool operator==(const EnvEntry&, const EnvEntry&) = default;
  // Debug form: EnvEntry(PELORAND_CACHE, pelorand.cache).
  std::string toString() const;

 private:
  std::string envName_;
  std::string propName_;
};

}  // namespace pelorand::util

template <>
struct std::hash<pelorand::util::EnvEntry> {
  std::size_t operator()(const pelorand::util::EnvEntry& e) const noexcept {
    return std::hash<std::string>()(e.envName()) * 31 + std::hash<std::string>()(e.propName());
  }
};

template <>
struct std::hash<pelorand::util::EnvValues> {
  std::size_t operator()(const pelorand::util::EnvValues& v) const noexcept {
    return std::hash<std::optional<std::string>>()(v.env()) * 31 + std::hash<std::optional<std::string>>()(v.prop());
  }
};
