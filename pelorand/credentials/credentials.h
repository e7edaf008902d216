// Credentials: a source of per-host credentials entries (one entry given directly, or a
// file of them). The cache asks each source once and keeps the concatenated list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pelorand::credentials {

class DirectCredentials;

class Credentials {
 public:
  virtual ~Credentials() = default;
  // The entries this source stands for; a file source reads its file at each call and
  // throws when a required file is missing or malformed.
  virtual std::vector<DirectCredentials> get() const = 0;
  virtual std::string toString() const = 0;

  // Whether `other` is this source: by value for the kinds that are records, by identity
  // for every other kind.
  virtual bool sameAs(const Credentials& other) const { return this == &other; }
  // The hash that goes with `sameAs`: the record's for the kinds that are records, the
  // address's for every other kind.
  virtual std::int32_t hashCode() const { return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(this)); }
};

}  // namespace pelorand::credentials
