// The engine's records under the shared record contract: a resolution state and the three
// process states. A state hashes by identity, so each sample set shares one base state.
#include "testing/record_contract.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pelorand/os/never_destroyed.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "testing/graph_fixture.h"

namespace testing_support {
using namespace pelorand;
namespace {

using resolution::Continuation;
using resolution::Resolution;
using resolution::ResolutionProcess;

// Copies of a Resolution share one data pointer, and `hashCode` is computed from that pointer, so
// two results of `base()` are equal and hash alike. Two separate `Resolution()` values would also
// be equal, but would normally hash differently.
const Resolution& sharedState() {
  // The samples hand out copies of this one state.
  static const os::NeverDestroyed<Resolution> state;
  return *state;
}

// Gives a callable the shared-pointer form that the function fields of a state take. Each call
// makes a new function object and those fields compare by pointer, so the result differs from the
// null default whatever the callable does. `Fn` has to be spelled out at the call, because it
// cannot be deduced from a lambda.
template <class Fn>
std::shared_ptr<const std::function<Fn>> function(std::function<Fn> f) {
  return std::make_shared<const std::function<Fn>>(std::move(f));
}

const Continuation& otherContinuation() {
  // Held in a static, so the Missing sample and the Continue sample that use it carry the same
  // function object, distinct from the one in the base.
  static const os::NeverDestroyed<Continuation> c(
      function<ResolutionProcess(const Resolution&)>([](const Resolution& r) { return ResolutionProcess::apply(r); }));
  return *c;
}

// The two fields without a `with` of their own.
Resolution::Fields withBomDependencies(std::vector<core::Dependency> value) {
  // Starting from the base's complete field set makes the state built from the result differ from
  // the base in this one field.
  Resolution::Fields f = sharedState().fields();
  f.bomDependencies = std::move(value);
  return f;
}
Resolution::Fields withBomModuleVersions(std::vector<std::pair<core::Module, std::string>> value) {
  Resolution::Fields f = sharedState().fields();
  f.bomModuleVersions = std::move(value);
  return f;
}

}  // namespace

template <>
struct RecordSamples<Resolution> {
  static constexpr bool ownHash = true;  // by identity
  static Resolution base() { return sharedState(); }
  // One sample for each of the 23 fields, in the order of `Resolution::Fields`. Each value must
  // differ from the field's default, or the sample would equal the base:
  // `enableDependencyOverrides` is set to false because it starts out true, while the other two
  // flags go the opposite way.
  static std::vector<Resolution> changed() {
    const Resolution b = base();
    const core::Dependency d = testing_support::dependencyOf("org:a:1.0");
    // The project cache and the error cache are keyed alike, so one key serves both samples.
    const resolution::ProjectKey key{d.module(), d.versionConstraint()};
    const auto repo = testing_support::MemoryRepository::create();
    return {
        b.withRootDependencies({d}),
        b.withDependencySet(resolution::DependencySet::empty().add({d})),
        b.withForceVersions0({{d.module(), d.versionConstraint()}}),
        b.withConflicts({d}),
        b.withProjectCache0(Resolution::ProjectCache().with({{key, {repo, testing_support::projectOf("org:a:1.0")}}})),
        b.withErrorCache(Resolution::ErrorCache().with({{key, {"not found"}}})),
        b.withFinalDependenciesCache(Resolution::FinalDependenciesCache().with({{d, resolution::DerivedList({d})}})),
        b.withFilter(function<bool(const core::Dependency&)>([](const core::Dependency&) { return true; })),
        b.withReconciliation0(function<version::ConstraintReconciliation(const core::Module&)>(
            [](const core::Module&) { return version::ConstraintReconciliation::Default; })),
        b.withOsInfo(core::Activation::Os("amd64", {"unix"}, "linux", "6")),
        b.withJdkVersion0(version::Version("17")),
        b.withUserActivations(std::map<std::string, bool>{{"p", true}}),
        b.withMapDependencies(function<core::Dependency(const core::Dependency&)>([](const core::Dependency& x) { return x; })),
        b.withExtraProperties({{"a", "b"}}),
        b.withForceProperties({{"a", "b"}}),
        b.withDefaultConfiguration(core::Configuration("compile")),
        b.withKeepProvidedDependencies(true),
        b.withForceDepMgmtVersions(true),
        b.withEnableDependencyOverrides(false),
        Resolution(withBomDependencies({d})),
        Resolution(withBomModuleVersions({{d.module(), "1.0"}})),
        b.withBoms({d.asBomDependency()}),
        b.withDefaultVariantAttributes(
            core::VariantSelector::AttributesBased({{"org.gradle.usage", core::VariantMatcher::Api()}})),
    };
  }
};

template <>
struct RecordSamples<ResolutionProcess> {
  // Starts from Missing because it has the most fields to vary: the missing keys, the current
  // state, the continuation and the held-back map, which is left at its default here.
  static ResolutionProcess base() {
    return resolution::Missing{{{testing_support::moduleOf("org:a"), version::VersionConstraint("1.0")}},
                               sharedState(),
                               ResolutionProcess::applyContinuation()};
  }
  // Each field of each state changed, and the other states.
  static std::vector<ResolutionProcess> changed() {
    // `base()` builds a Missing, so `missing()` can be dereferenced unchecked. Each sample below
    // replaces one part of this copy and keeps the rest.
    const resolution::Missing m = *base().missing();
    // States compare by their fields, so a plain `Resolution()` would equal the shared state and
    // the samples built on it would not differ from their counterparts. The changed flag makes it
    // unequal.
    const Resolution other = Resolution().withKeepProvidedDependencies(true);
    resolution::HeldBack held;
    // The base lists one missing key, so `front()` is valid. An entry with an empty value is
    // enough to make the map differ from the default.
    held[m.missing0.front()] = {};
    return {
        resolution::Missing{{}, m.current, m.cont},
        resolution::Missing{m.missing0, other, m.cont},
        resolution::Missing{m.missing0, m.current, otherContinuation()},
        resolution::Missing{m.missing0, m.current, m.cont, std::make_shared<const resolution::HeldBack>(held)},
        resolution::Continue{m.current, m.cont},
        resolution::Continue{other, m.cont},
        resolution::Continue{m.current, otherContinuation()},
        resolution::Done{m.current},
        resolution::Done{other},
    };
  }
};

using EngineRecords = ::testing::Types<Resolution, ResolutionProcess>;
// Instantiates the contract's tests once for each type in the list, so a record added to
// `EngineRecords` also needs its own `RecordSamples` specialisation.
INSTANTIATE_TYPED_TEST_SUITE_P(Engine, RecordContract, EngineRecords);

}  // namespace testing_support
