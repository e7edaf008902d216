// Mirror files ("mirror.properties"): entries that name source repository roots and the
// root replacing them. `Mirror` is one entry as read; the static operations locate the
// default and extra files and read them.
//
//   for (const auto& file : Mirror::defaultConfigFiles(env, prop, configDirs))
//     if (auto mirrors = Mirror::parse(file)) use(*mirrors);
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pelorand/util/props/properties.h"
#include "pelorand/util/record/record.h"

namespace pelorand::paths {

// A malformed mirror file: the entry's message, or "Parsing <path>" caused by it.
struct MirrorPropertiesError {
  std::string text;
  std::optional<std::string> cause;
  const std::string& message() const { return text; }
  friend bool operator==(const MirrorPropertiesError&, const MirrorPropertiesError&) = default;
};

// Reading a mirror file failed: it could not be read, held a bad "\u" escape, or an entry
// was malformed (`entry` then set).
struct MirrorFileError {
  std::string text;
  std::optional<MirrorPropertiesError> entry;
  const std::string& message() const { return text; }
};

class Mirror : public util::record::Derive<Mirror> {
 public:
  static Mirror of(std::vector<std::string> from, std::string to, std::string type) {
    return Mirror(std::move(from), std::move(to), std::move(type));
  }

  const std::vector<std::string>& from() const noexcept { return from_; }
  const std::string& to() const noexcept { return to_; }
  const std::string& type() const noexcept { return type_; }

  static std::vector<std::filesystem::path> defaultConfigFiles(const std::optional<std::string>& fromEnv,
                                                               const std::optional<std::string>& fromProps,
                                                               const std::vector<std::filesystem::path>& configDirs);
  static std::optional<std::filesystem::path> extraConfigFile(const std::optional<std::string>& fromEnv,
                                                              const std::optional<std::string>& fromProps);

  [[nodiscard]] static std::expected<std::vector<Mirror>, MirrorFileError> parse(const std::filesystem::path& file);
  // Entries in the order of their ".to" keys.
  [[nodiscard]] static std::expected<std::vector<Mirror>, MirrorPropertiesError> parse(const util::Properties& table);

 private:
  friend util::record::Access;
  // "Mirror(from=List(a, b), to=c, type=maven)": the fields named.
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape("Mirror", field("from", &Mirror::from_), field("to", &Mirror::to_),
                               field("type", &Mirror::type_))
        .withText([](const Mirror&, const std::vector<std::string>& t) {
          return "Mirror(from=" + t[0] + ", to=" + t[1] + ", type=" + t[2] + ")";
        });
  }
  Mirror(std::vector<std::string> from, std::string to, std::string type)
      : from_(std::move(from)), to_(std::move(to)), type_(std::move(type)) {}
  std::vector<std::string> from_;
  std::string to_;
  std::string type_;
};

}  // namespace pelorand::paths
