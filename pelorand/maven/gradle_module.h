// GradleModule: one decoded Gradle module metadata file (`.module`, JSON) as plain immutable
// records, its decoder, and its conversion into a core `Project` whose dependencies and files
// are filed by Gradle variant.
//
//   auto decoded = GradleModule::codec().decode(text);          // or a JsonError
//   core::Project p = decoded->project(GradleModule::Component("org", "lib", "1.0"));
//
// Decoding never throws: a malformed file is one `util::json::JsonError` naming what was
// expected, the member path and the byte offset. The conversion raises `VersionShapeError`
// for a rich version it cannot read and `core::InvalidCoordinate` for a coordinate the core
// records refuse.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/core/orders.h"
#include "pelorand/core/project.h"
#include "pelorand/util/json/json_reader.h"
#include "pelorand/util/record/lazy.h"
#include "pelorand/util/record/record.h"

namespace pelorand::maven {

// A dependency's rich version that no constraint stands for; the message names the
// dependency, the component and the version members.
class VersionShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GradleModule : public util::record::Derive<GradleModule> {
 public:
  // An attribute value: a JSON string as it is, or a 32-bit JSON integer as decimal text.
  class StringOrInt : public util::record::Derive<StringOrInt> {
   public:
    StringOrInt() = default;
    explicit StringOrInt(std::string value) : value_(std::move(value)) {}
    const std::string& value() const noexcept { return value_; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      return util::record::shape("StringOrInt", util::record::field("value", &StringOrInt::value_));
    }
    std::string value_;
  };

  using Attributes = std::map<std::string, StringOrInt>;
  using VersionMembers = std::map<std::string, std::string>;

  class Component : public util::record::Derive<Component> {
   public:
    struct Fields {
      std::string group{};
      std::string module{};
      std::string version{};
      Attributes attributes{};
    };
    Component() = default;
    explicit Component(Fields f) : f_(std::move(f)) {}
    // No attributes.
    Component(std::string group, std::string module, std::string version)
        : f_{std::move(group), std::move(module), std::move(version), {}} {}

    const std::string& group() const noexcept { return f_.group; }
    const std::string& module() const noexcept { return f_.module; }
    const std::string& version() const noexcept { return f_.version; }
    const Attributes& attributes() const noexcept { return f_.attributes; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      using util::record::field;
      return util::record::shape("Component", field("group", &Component::group),
                                 field("module", &Component::module), field("version", &Component::version),
                                 field("attributes", &Component::attributes));
    }
    Fields f_;
  };

  class AvailableAt : public util::record::Derive<AvailableAt> {
   public:
    struct Fields {
      std::string url{};
      std::string group{};
      std::string module{};
      std::string version{};
    };
    AvailableAt() = default;
    explicit AvailableAt(Fields f) : f_(std::move(f)) {}
    const std::string& url() const noexcept { return f_.url; }
    const std::string& group() const noexcept { return f_.group; }
    const std::string& module() const noexcept { return f_.module; }
    const std::string& version() const noexcept { return f_.version; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      using util::record::field;
      return util::record::shape("AvailableAt", field("url", &AvailableAt::url), field("group", &AvailableAt::group),
                                 field("module", &AvailableAt::module), field("version", &AvailableAt::version));
    }
    Fields f_;
  };

  class Capability : public util::record::Derive<Capability> {
   public:
    struct Fields {
      std::string group{};
      std::string name{};
      std::string version{};
    };
    Capability() = default;
    explicit Capability(Fields f) : f_(std::move(f)) {}
    const std::string& group() const noexcept { return f_.group; }
    const std::string& name() const noexcept { return f_.name; }
    const std::string& version() const noexcept { return f_.version; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      using util::record::field;
      return util::record::shape("Capability", field("group", &Capability::group), field("name", &Capability::name),
                                 field("version", &Capability::version));
    }
    Fields f_;
  };

  class ModuleFile : public util::record::Derive<ModuleFile> {
   public:
    struct Fields {
      std::string name{};
      std::string url{};
      std::optional<std::int64_t> size{};
      std::optional<std::string> sha512{};
      std::optional<std::string> sha256{};
      std::optional<std::string> sha1{};
      std::optional<std::string> md5{};
    };
    ModuleFile() = default;
    explicit ModuleFile(Fields f) : f_(std::move(f)) {}
    const std::string& name() const noexcept { return f_.name; }
    const std::string& url() const noexcept { return f_.url; }
    const std::optional<std::int64_t>& size() const noexcept { return f_.size; }
    const std::optional<std::string>& sha512() const noexcept { return f_.sha512; }
    const std::optional<std::string>& sha256() const noexcept { return f_.sha256; }
    const std::optional<std::string>& sha1() const noexcept { return f_.sha1; }
    const std::optional<std::string>& md5() const noexcept { return f_.md5; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      using util::record::field;
      return util::record::shape("ModuleFile", field("name", &ModuleFile::name), field("url", &ModuleFile::url),
                                 field("size", &ModuleFile::size), field("sha512", &ModuleFile::sha512),
                                 field("sha256", &ModuleFile::sha256), field("sha1", &ModuleFile::sha1),
                                 field("md5", &ModuleFile::md5));
    }
    Fields f_;
  };

  // One element of "dependencies" or "dependencyConstraints"; "version" is the rich
  // version object, members unread.
  class ModuleDependency : public util::record::Derive<ModuleDependency> {
   public:
    struct Fields {
      std::string group{};
      std::string module{};
      VersionMembers version{};
      Attributes attributes{};
      std::optional<bool> endorseStrictVersions{};
    };
    ModuleDependency() = default;
    explicit ModuleDependency(Fields f) : f_(std::move(f)) {}
    const std::string& group() const noexcept { return f_.group; }
    const std::string& module() const noexcept { return f_.module; }
    const VersionMembers& version() const noexcept { return f_.version; }
    const Attributes& attributes() const noexcept { return f_.attributes; }
    const std::optional<bool>& endorseStrictVersions() const noexcept { return f_.endorseStrictVersions; }

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      using util::record::field;
      return util::record::shape("ModuleDependency", field("group", &ModuleDependency::group),
                                 field("module", &ModuleDependency::module),
                                 field("version", &ModuleDependency::version),
                                 field("attributes", &ModuleDependency::attributes),
                                 field("endorseStrictVersions", &ModuleDependency::endorseStrictVersions));
    }
    Fields f_;
  };

  class Variant : public util::record::Derive<Variant> {
   public:
    using AttributeMap = std::map<std::string, std::string>;
    struct Fields {
      std::string name{};
      Attributes attributes{};
      std::vector<ModuleDependency> dependencies{};
      std::vector<ModuleDependency> dependencyConstraints{};
      std::vector<ModuleFile> files{};
      std::optional<AvailableAt> availableAt{};  // the member "available-at"
      std::vector<Capability> capabilities{};
    };
    Variant() : Variant(Fields{}) {}
    explicit Variant(Fields f) : f_(std::move(f)), memo_(std::make_shared<util::Lazy<AttributeMap>>()) {}

    const std::string& name() const noexcept { return f_.name; }
    const Attributes& attributes() const noexcept { return f_.attributes; }
    const std::vector<ModuleDependency>& dependencies() const noexcept { return f_.dependencies; }
    const std::vector<ModuleDependency>& dependencyConstraints() const noexcept { return f_.dependencyConstraints; }
    const std::vector<ModuleFile>& files() const noexcept { return f_.files; }
    const std::optional<AvailableAt>& availableAt() const noexcept { return f_.availableAt; }
    const std::vector<Capability>& capabilities() const noexcept { return f_.capabilities; }

    // The attributes with their values as texts; computed once (by whichever thread asks
    // first, under this variant's own lock) and shared by copies of the variant.
    const AttributeMap& attributesMap() const;

   private:
    friend util::record::Access;
    static constexpr auto recordShape() {
      using util::record::field;
      return util::record::shape("Variant", field("name", &Variant::name), field("attributes", &Variant::attributes),
                                 field("dependencies", &Variant::dependencies),
                                 field("dependencyConstraints", &Variant::dependencyConstraints),
                                 field("files", &Variant::files), field("available-at", &Variant::availableAt),
                                 field("capabilities", &Variant::capabilities));
    }
    Fields f_;
    std::shared_ptr<util::Lazy<AttributeMap>> memo_;
  };

  struct Fields {
    std::string formatVersion{};
    Component component{};
    std::vector<Variant> variants{};
  };

  // The decoder of whole files; built once per process, holds no per-decode state.
  class Codec {
   public:
    // One `.module` text (UTF-8), or the first fault in input order.
    [[nodiscard]] std::expected<GradleModule, util::json::JsonError> decode(std::string_view text) const;
  };
  static const Codec& codec();

  // compile, runtime and test, none extending another.
  static const core::Orders::ConfigurationMap& defaultConfigurations();

  GradleModule() = default;
  explicit GradleModule(Fields f) : f_(std::move(f)) {}
  const std::string& formatVersion() const noexcept { return f_.formatVersion; }
  const Component& component() const noexcept { return f_.component; }
  const std::vector<Variant>& variants() const noexcept { return f_.variants; }

  // The project of this file, under `component` when given (else the file's own). Raises
  // VersionShapeError for an unreadable rich version and core::InvalidCoordinate for a
  // coordinate text the core records refuse.
  core::Project project(const std::optional<Component>& component) const;

 private:
  friend util::record::Access;
  static constexpr auto recordShape() {
    using util::record::field;
    return util::record::shape("GradleModule", field("formatVersion", &GradleModule::formatVersion),
                               field("component", &GradleModule::component),
                               field("variants", &GradleModule::variants));
  }
  Fields f_;
};

}  // namespace pelorand::maven

PELORAND_RECORD_STD_HASH(pelorand::maven::GradleModule)
PELORAND_RECORD_STD_HASH(pelorand::maven::GradleModule::StringOrInt)
PELORAND_RECORD_STD_HASH(pelorand::maven::GradleModule::Component)
PELORAND_RECORD_STD_HASH(pelorand::maven::GradleModule::AvailableAt)
PELORAND_RECORD_STD_HASH(pelorand::maven::GradleModule::Capability)
PELORAND_RECORD_STD_HASH(pelorand::maven::GradleModule::ModuleFile)
PELORAND_RECORD_STD_HASH(pelorand::maven::GradleModule::ModuleDependency)
PELORAND_RECORD_STD_HASH(pelorand::maven::GradleModule::Variant)
