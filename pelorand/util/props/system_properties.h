// The process-wide table of system properties: the platform's own entries plus the "-D"
// arguments of the command line. Launcher and resolver settings both read it; it is safe
// to read and write from any thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelorand::util {

class SystemProperties {
 public:
  // The value of a property, absent when it is not set (an empty value is present).
  [[nodiscard]] static std::optional<std::string> get(std::string_view name);
  static void set(std::string_view name, std::string_view value);
  static void remove(std::string_view name);
  // A snapshot of the whole table, ordered by name.
  static std::map<std::string, std::string, std::less<>> all();
  // A snapshot of the entries whose names `wanted` accepts, ordered by name; an entry that is
  // looked up when first read is looked up only when its name is wanted.
  static std::map<std::string, std::string, std::less<>> matching(const std::function<bool(std::string_view)>& wanted);
  // Drops every entry and puts the platform entries back (tests use this between cases).
  static void reset();
};

}  // namespace pelorand::util
