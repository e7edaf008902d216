// The module file's records keep the shared record contract.
#include <gtest/gtest.h>

#include "pelorand/maven/gradle_module.h"
#include "testing/record_contract.h"

namespace {
using pelorand::maven::GradleModule;
using Component = GradleModule::Component;
using Variant = GradleModule::Variant;
using Dependency = GradleModule::ModuleDependency;
using File = GradleModule::ModuleFile;
using AvailableAt = GradleModule::AvailableAt;
using Capability = GradleModule::Capability;
using StringOrInt = GradleModule::StringOrInt;
}  // namespace

// A specialization gives the shared contract one base value and a list of changed ones. In this
// file each changed value differs from its base in a single field, so a sample mistaken for the
// base points straight at that field. A new field in a record needs a new sample here.
template <>
struct testing_support::RecordSamples<StringOrInt> {
  static StringOrInt base() { return StringOrInt("17"); }
  static std::vector<StringOrInt> changed() { return {StringOrInt("18")}; }
};
template <>
struct testing_support::RecordSamples<Component> {
  // The three-string constructor has no place for attributes, so the last sample below goes
  // through Fields and keeps the same three strings.
  static Component base() { return Component("g", "m", "1"); }
  static std::vector<Component> changed() {
    return {Component("h", "m", "1"), Component("g", "n", "1"), Component("g", "m", "2"),
            Component(Component::Fields{"g", "m", "1", {{"a", StringOrInt("b")}}})};
  }
};
template <>
struct testing_support::RecordSamples<AvailableAt> {
  static AvailableAt base() { return AvailableAt({"u", "g", "m", "1"}); }
  static std::vector<AvailableAt> changed() {
    return {AvailableAt({"v", "g", "m", "1"}), AvailableAt({"u", "h", "m", "1"}), AvailableAt({"u", "g", "n", "1"}),
            AvailableAt({"u", "g", "m", "2"})};
  }
};
template <>
struct testing_support::RecordSamples<Capability> {
  static Capability base() { return Capability({"g", "n", "1"}); }
  // The last sample has an empty version. It must stay distinct from "1", since the conversion
  // treats an empty version as matching whichever version was requested.
  static std::vector<Capability> changed() {
    return {Capability({"h", "n", "1"}), Capability({"g", "o", "1"}), Capability({"g", "n", ""})};
  }
};
template <>
struct testing_support::RecordSamples<File> {
  // Designated initializers leave size and the checksums unset. The samples with size 0 and an
  // empty sha512 therefore require that a present but empty value differs from an absent one.
  static File base() { return File({.name = "a.jar", .url = "a.jar"}); }
  static std::vector<File> changed() {
    return {File({.name = "b.jar", .url = "a.jar"}), File({.name = "a.jar", .url = "b.jar"}),
            File({.name = "a.jar", .url = "a.jar", .size = 0}), File({.name = "a.jar", .url = "a.jar", .sha512 = ""}),
            File({.name = "a.jar", .url = "a.jar", .sha256 = "x"}), File({.name = "a.jar", .url = "a.jar", .sha1 = "x"}),
            File({.name = "a.jar", .url = "a.jar", .md5 = "x"})};
  }
};
template <>
struct testing_support::RecordSamples<Dependency> {
  // Leaves endorseStrictVersions unset, so the sample with false requires the record to tell an
  // unset flag from a false one, a difference that the conversion to a project later drops.
  static Dependency base() { return Dependency({.group = "g", .module = "d"}); }
  static std::vector<Dependency> changed() {
    return {Dependency({.group = "h", .module = "d"}), Dependency({.group = "g", .module = "e"}),
            Dependency({.group = "g", .module = "d", .version = {{"requires", "1"}}}),
            Dependency({.group = "g", .module = "d", .attributes = {{"a", StringOrInt("1")}}}),
            Dependency({.group = "g", .module = "d", .endorseStrictVersions = false})};
  }
};
template <>
struct testing_support::RecordSamples<Variant> {
  // The same g:d is placed once under dependencies and once under dependencyConstraints, so each
  // of the two lists has a sample of its own.
  static Variant base() { return Variant({.name = "v"}); }
  static std::vector<Variant> changed() {
    return {Variant({.name = "w"}), Variant({.name = "v", .attributes = {{"a", StringOrInt("1")}}}),
            Variant({.name = "v", .dependencies = {Dependency({.group = "g", .module = "d"})}}),
            Variant({.name = "v", .dependencyConstraints = {Dependency({.group = "g", .module = "d"})}}),
            Variant({.name = "v", .files = {File({.name = "f", .url = "f"})}}),
            Variant({.name = "v", .availableAt = AvailableAt({"u", "g", "m", "1"})}),
            Variant({.name = "v", .capabilities = {Capability({"g", "n", "1"})}})};
  }
};
template <>
struct testing_support::RecordSamples<GradleModule> {
  // Starts with no variants, so the last sample differs by a single added one.
  static GradleModule base() { return GradleModule({"1.1", Component("g", "m", "1"), {}}); }
  static std::vector<GradleModule> changed() {
    return {GradleModule({"1.0", Component("g", "m", "1"), {}}), GradleModule({"1.1", Component("g", "m", "2"), {}}),
            GradleModule({"1.1", Component("g", "m", "1"), {Variant({.name = "v"})}})};
  }
};

namespace testing_support {
using GradleModuleRecords =
    ::testing::Types<StringOrInt, Component, AvailableAt, Capability, File, Dependency, Variant, GradleModule>;
// Runs the contract once for each type in the list above. A further record needs both a
// RecordSamples specialization and an entry in that list, and the specialization has to stand
// before this point, because C++ requires it to be declared before its first use. The short type
// names are found here because the unnamed namespace above sits at global scope.
INSTANTIATE_TYPED_TEST_SUITE_P(GradleModule, RecordContract, GradleModuleRecords);
}  // namespace testing_support
