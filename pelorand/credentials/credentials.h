// Credentials: a source of per-host credentials entries (one entry given directly, or a
// file of them). The cache asks each source once and keeps the concatenated list.
#pragma once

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
};

}  // namespace pelorand::credentials
