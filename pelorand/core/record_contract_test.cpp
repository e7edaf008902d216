// The record contract over every record of the data model: each gets a base value and values
// that differ from it in one field each.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pelorand/core/activation.h"
#include "pelorand/core/artifact.h"
#include "pelorand/core/attributes.h"
#include "pelorand/core/authentication.h"
#include "pelorand/core/bom_dependency.h"
#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/dependency_management.h"
#include "pelorand/core/info.h"
#include "pelorand/core/minimized_exclusions.h"
#include "pelorand/core/module.h"
#include "pelorand/core/overrides.h"
#include "pelorand/core/profile.h"
#include "pelorand/core/project.h"
#include "pelorand/core/publication.h"
#include "pelorand/core/variant.h"
#include "pelorand/core/variant_matcher.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/core/versions.h"
#include "testing/record_contract.h"

namespace testing_support {
namespace {

using namespace pelorand::core;  // NOLINT: the samples name many records
using pelorand::version::Version;
using pelorand::version::VersionConstraint;
using DM = DependencyManagement;
using CB = VariantSelector::ConfigurationBased;
using AB = VariantSelector::AttributesBased;

// Attributes default to none, so most samples can name a module by organization and name alone.
Module mod(const char* org, const char* name, Module::AttributeMap attributes = {}) {
  return Module::apply(Organization(org), ModuleName(name), std::move(attributes));
}
VersionConstraint vc(const char* text) { return VersionConstraint(std::string(text)); }
// Only the name varies; type and extension "jar" and the empty classifier are fixed, so two calls
// differ in one field.
Publication pub(const char* name) { return Publication::apply(name, Type("jar"), Extension("jar"), Classifier("")); }
// Varies the organization only. Samples that change another part of the key have to spell out all
// four, with "m" and "jar" repeated to match.
DM::Key key(const char* org) { return DM::Key(Organization(org), ModuleName("m"), Type("jar"), Classifier("")); }
// Varies the version only. The samples of DM::Values repeat "compile", zero() and false from here,
// so a change to these defaults must be made there too, or those samples would differ in more than
// one field.
DM::Values values(const char* version) {
  return DM::Values::apply(Configuration("compile"), vc(version), MinimizedExclusions::zero(), false);
}
// Holds a single pair, with "*" as the module name; two calls differ in the organization only.
MinimizedExclusions excluding(const char* org) { return MinimizedExclusions::apply({{Organization(org), ModuleName("*")}}); }
Dependency dep(const char* name) { return Dependency::apply(mod("org", name), vc("1.0")); }
// The one moment shared by the samples that carry a date. Their changed values drop it to nullopt
// instead of taking another moment, so absence is what gets compared with it.
const pelorand::util::DateTime kWhen(2024, 3, 1, 12, 5, 59);

// Samples that change one field of a coordinate: its one text.
template <class T>
struct TextSamples {  // hashed by the text alone, as the shape says
  // Every coordinate starts from the same text, which is harmless because each type is sampled by
  // itself. The changed texts include the empty one, which has to count as a value of its own.
  static T base() { return T("jar"); }
  static std::vector<T> changed() { return {T("pom"), T("")}; }
};

}  // namespace

// The specializations stand outside the unnamed namespace because an explicit specialization must
// be declared in the namespace of its template. The six coordinates need no bodies, as they
// inherit base() and changed().
template <>
struct RecordSamples<Organization> : TextSamples<Organization> {};
template <>
struct RecordSamples<ModuleName> : TextSamples<ModuleName> {};
template <>
struct RecordSamples<Configuration> : TextSamples<Configuration> {};
template <>
struct RecordSamples<Classifier> : TextSamples<Classifier> {};
template <>
struct RecordSamples<Extension> : TextSamples<Extension> {};
template <>
struct RecordSamples<Type> : TextSamples<Type> {};

template <>
struct RecordSamples<Attributes> {
  static Attributes base() { return Attributes(Type("jar"), Classifier("")); }
  static std::vector<Attributes> changed() {
    // One sample for each field: first the type moves from "jar" to "pom", then the classifier
    // from "" to "tests".
    return {Attributes(Type("pom"), Classifier("")), Attributes(Type("jar"), Classifier("tests"))};
  }
};

template <>
struct RecordSamples<Publication> {
  static Publication base() { return pub("lib"); }
  static std::vector<Publication> changed() {
    // The name has no with-method, so that sample is built anew by pub. The other three start from
    // the base and pass through the with-methods, which puts those under test as well.
    return {pub("other"), base().withType(Type("pom")), base().withExt(Extension("pom")),
            base().withClassifier(Classifier("sources"))};
  }
};

template <>
struct RecordSamples<Module> {
  static constexpr bool ownText = true;  // "org:name;k=v"
  // The base carries an attribute so that the third changed sample can keep the key "k" and alter
  // only its value, from "v" to "w".
  static Module base() { return mod("org", "lib", {{"k", "v"}}); }
  static std::vector<Module> changed() {
    return {mod("org2", "lib", {{"k", "v"}}), mod("org", "lib2", {{"k", "v"}}), mod("org", "lib", {{"k", "w"}})};
  }
};

// Must stay above the samples of Dependency, which call this base(): a specialization declared
// after a use that would instantiate the template is ill-formed.
template <>
struct RecordSamples<BomDependency> {
  static BomDependency base() { return BomDependency(mod("g", "bom"), vc("1"), Configuration("import"), false); }
  // One sample for each constructor argument, in order. The configuration goes from "import" to
  // "", so an empty one has to differ from a named one.
  static std::vector<BomDependency> changed() {
    return {BomDependency(mod("g", "bom2"), vc("1"), Configuration("import"), false),
            BomDependency(mod("g", "bom"), vc("2"), Configuration("import"), false),
            BomDependency(mod("g", "bom"), vc("1"), Configuration(""), false),
            BomDependency(mod("g", "bom"), vc("1"), Configuration("import"), true)};
  }
};

template <>
struct RecordSamples<DM::Key> {
  static DM::Key base() { return key("g"); }
  static std::vector<DM::Key> changed() {
    // key can change the organization only, from "g" to "h"; the other three keep "g" and write
    // out the whole key to change name, type and classifier in turn.
    return {key("h"), DM::Key(Organization("g"), ModuleName("n"), Type("jar"), Classifier("")),
            DM::Key(Organization("g"), ModuleName("m"), Type("pom"), Classifier("")),
            DM::Key(Organization("g"), ModuleName("m"), Type("jar"), Classifier("c"))};
  }
};

template <>
struct RecordSamples<DM::Values> {
  static constexpr bool ownText = true;  // ", true" only when global
  static DM::Values base() { return values("1.0"); }
  static std::vector<DM::Values> changed() {
    // The samples change configuration, version, exclusions and the global flag. The flag is set
    // by two routes, through apply and through withGlobal, and both results must differ from the
    // base.
    return {DM::Values::apply(Configuration("runtime"), vc("1.0"), MinimizedExclusions::zero(), false),
            values("2.0"), DM::Values::apply(Configuration("compile"), vc("1.0"), excluding("x"), false),
            DM::Values::apply(Configuration("compile"), vc("1.0"), MinimizedExclusions::zero(), true),
            values("1.0").withGlobal(true)};
  }
};

template <>
struct RecordSamples<Dependency> {
  static constexpr bool ownText = true;  // the constraint as written, later fields only when set
  static Dependency base() { return dep("lib"); }
  static std::vector<Dependency> changed() {
    const Dependency d = base();
    // Twelve samples, most of them made by a with-method on d, which stays as it is, so the
    // changes do not add up. Overrides, boms and bomDependencies are set through apply instead:
    // those samples copy five fields from d, and whatever the braces leave out takes its default.
    // The overrides list and the overrides map hold the same entry but are separate samples,
    // because they are set separately.
    return {d.withModule(mod("org", "other")),
            d.withVersionConstraint(vc("2.0")),
            d.withVariantSelector(CB(Configuration("runtime"))),
            d.withMinimizedExclusions(excluding("x")),
            d.withPublication(pub("lib")),
            d.withOptional(true),
            d.withTransitive(false),
            Dependency::apply({.module = d.module(),
                               .versionConstraint = d.versionConstraint(),
                               .variantSelector = d.variantSelector(),
                               .minimizedExclusions = d.minimizedExclusions(),
                               .publication = d.publication(),
                               .overrides = {{key("g"), values("1")}}}),
            Dependency::apply({.module = d.module(),
                               .versionConstraint = d.versionConstraint(),
                               .variantSelector = d.variantSelector(),
                               .minimizedExclusions = d.minimizedExclusions(),
                               .publication = d.publication(),
                               .boms = {RecordSamples<BomDependency>::base()}}),
            Dependency::apply({.module = d.module(),
                               .versionConstraint = d.versionConstraint(),
                               .variantSelector = d.variantSelector(),
                               .minimizedExclusions = d.minimizedExclusions(),
                               .publication = d.publication(),
                               .bomDependencies = {RecordSamples<BomDependency>::base()}}),
            d.withOverridesMap(Overrides::apply({{key("g"), values("1")}})),
            d.withEndorseStrictVersions(true)};
  }
};

template <>
struct RecordSamples<Variant::Configuration> {
  static constexpr bool ownHash = true;  // the variant records' chain
  // The inner Configuration is the coordinate, which the variant case of the same name wraps. With
  // one field, one changed sample is enough.
  static Variant::Configuration base() { return Variant::Configuration(Configuration("compile")); }
  static std::vector<Variant::Configuration> changed() { return {Variant::Configuration(Configuration("test"))}; }
};

// Not the Attributes record sampled further up: this is a variant case built from a single name,
// not from type and classifier.
template <>
struct RecordSamples<Variant::Attributes> {
  static constexpr bool ownHash = true;
  static Variant::Attributes base() { return Variant::Attributes("apiElements"); }
  static std::vector<Variant::Attributes> changed() { return {Variant::Attributes("runtimeElements")}; }
};

// The sum types: each case keeps its own rules, and a value of the other case with the same
// text is another value.
template <>
struct RecordSamples<Variant> {
  // The return type turns the case into the sum type, so comparisons run on Variant and not on
  // Variant::Configuration.
  static Variant base() { return Variant::Configuration(Configuration("compile")); }
  static std::vector<Variant> changed() {
    // The first sample keeps the case and changes the text, the second keeps the text "compile"
    // and changes the case, and the third changes both.
    return {Variant::Configuration(Configuration("test")), Variant::Attributes("compile"),
            Variant::Attributes("apiElements")};
  }
};

template <>
struct RecordSamples<VariantPublication> {
  static constexpr bool ownHash = true;
  static VariantPublication base() { return VariantPublication("a.jar", "a-1.jar"); }
  // The two names change one at a time, so a swap or loss of either field in comparison would
  // show.
  static std::vector<VariantPublication> changed() {
    return {VariantPublication("b.jar", "a-1.jar"), VariantPublication("a.jar", "b-1.jar")};
  }
};

template <>
struct RecordSamples<Versions> {
  static Versions base() { return Versions(Version("2"), Version("1"), {Version("1"), Version("2")}, kWhen); }
  static std::vector<Versions> changed() {
    // The third sample holds the same two versions as the base in reverse, so the order of the
    // list has to count. The fourth drops the date.
    return {Versions(Version("3"), Version("1"), {Version("1"), Version("2")}, kWhen),
            Versions(Version("2"), Version("2"), {Version("1"), Version("2")}, kWhen),
            Versions(Version("2"), Version("1"), {Version("2"), Version("1")}, kWhen),
            Versions(Version("2"), Version("1"), {Version("1"), Version("2")}, std::nullopt)};
  }
};

template <>
struct RecordSamples<SnapshotVersion> {
  // Also serves as the list entry in the samples of SnapshotVersioning, and so has to be declared
  // before them.
  static SnapshotVersion base() { return {Classifier(""), Extension("jar"), Version("1-20240301"), kWhen}; }
  static std::vector<SnapshotVersion> changed() {
    // Each row repeats three of the four base values; the version differs only in its last digit,
    // "1-20240301" against "1-20240302".
    return {{Classifier("c"), Extension("jar"), Version("1-20240301"), kWhen},
            {Classifier(""), Extension("pom"), Version("1-20240301"), kWhen},
            {Classifier(""), Extension("jar"), Version("1-20240302"), kWhen},
            {Classifier(""), Extension("jar"), Version("1-20240301"), std::nullopt}};
  }
};

template <>
struct RecordSamples<SnapshotVersioning> {
  static SnapshotVersioning base() {
    return {mod("g", "m"), Version("1-SNAPSHOT"), Version("1"), Version("1"), "20240301", 3, true, kWhen,
            {RecordSamples<SnapshotVersion>::base()}};
  }
  static std::vector<SnapshotVersioning> changed() {
    // Starts with nine copies of the base and then changes one field in each. Size and indexes go
    // together: a new field needs a tenth copy and its own line, since a copy left untouched
    // equals the base and an index past the end is undefined behaviour.
    std::vector<SnapshotVersioning> out(9, base());
    out[0].module = mod("g", "n");
    out[1].version0 = Version("2-SNAPSHOT");
    out[2].latest0 = Version("2");
    out[3].release0 = Version("2");
    out[4].timestamp = "20240302";
    // This slot and out[7] clear an optional value, while out[6] flips a flag that is true in the
    // base and out[8] empties the list.
    out[5].buildNumber = std::nullopt;
    out[6].localCopy = false;
    out[7].lastUpdated = std::nullopt;
    out[8].snapshotVersions = {};
    return out;
  }
};

// This and the two specializations after it must precede the samples of Info, which call their
// base().
template <>
struct RecordSamples<Info::Developer> {
  static Info::Developer base() { return {"id", "Name", "https://x"}; }
  static std::vector<Info::Developer> changed() {
    return {{"id2", "Name", "https://x"}, {"id", "Other", "https://x"}, {"id", "Name", "https://y"}};
  }
};

template <>
struct RecordSamples<Info::License> {
  static Info::License base() { return {"MIT", "https://m", "repo", "c"}; }
  static std::vector<Info::License> changed() {
    // The name is replaced by another; the other three are optional and are removed instead, one
    // in each sample.
    return {{"BSD", "https://m", "repo", "c"},
            {"MIT", std::nullopt, "repo", "c"},
            {"MIT", "https://m", std::nullopt, "c"},
            {"MIT", "https://m", "repo", std::nullopt}};
  }
};

template <>
struct RecordSamples<Info::Scm> {
  static Info::Scm base() { return {"https://s", "scm:git", "scm:dev"}; }
  static std::vector<Info::Scm> changed() {
    // Mixes both kinds of change: the first and last fields go missing, the middle one gets
    // another text.
    return {{std::nullopt, "scm:git", "scm:dev"}, {"https://s", "scm:svn", "scm:dev"}, {"https://s", "scm:git", std::nullopt}};
  }
};

template <>
struct RecordSamples<Info> {
  static Info base() {
    return Info("d", "h", {RecordSamples<Info::Developer>::base()}, kWhen, RecordSamples<Info::Scm>::base(),
                {RecordSamples<Info::License>::base()});
  }
  static std::vector<Info> changed() {
    // The nested records are built once and reused, so each sample differs from the base only in
    // the argument it changes.
    const auto dev = RecordSamples<Info::Developer>::base();
    const auto scm = RecordSamples<Info::Scm>::base();
    const auto lic = RecordSamples<Info::License>::base();
    // One sample for each of the six arguments. Texts are replaced, the date and the Scm are
    // dropped to nullopt, and the lists of developers and licenses are emptied.
    return {Info("e", "h", {dev}, kWhen, scm, {lic}), Info("d", "i", {dev}, kWhen, scm, {lic}),
            Info("d", "h", {}, kWhen, scm, {lic}),     Info("d", "h", {dev}, std::nullopt, scm, {lic}),
            Info("d", "h", {dev}, kWhen, std::nullopt, {lic}), Info("d", "h", {dev}, kWhen, scm, {})};
  }
};

template <>
struct RecordSamples<Activation::Os> {
  static Activation::Os base() { return Activation::Os("amd64", {"unix"}, "linux", "6"); }
  static std::vector<Activation::Os> changed() {
    // Covers three kinds of change: an optional value removed, at both ends, the set {"unix"}
    // emptied, and "linux" replaced by "mac".
    return {Activation::Os(std::nullopt, {"unix"}, "linux", "6"), Activation::Os("amd64", {}, "linux", "6"),
            Activation::Os("amd64", {"unix"}, "mac", "6"), Activation::Os("amd64", {"unix"}, "linux", std::nullopt)};
  }
};

template <>
struct RecordSamples<Activation> {
  // Declared before the samples of Profile, which use this base() as their non-empty activation.
  static Activation base() { return Activation({{"p", "v"}}, Activation::Os::empty(), std::nullopt); }
  static std::vector<Activation> changed() {
    // The key "p" stays and only its value goes, so a property without a value must differ from
    // one with the value "v". The second sample swaps the empty Os for a filled one, and the third
    // adds a Jdk.
    return {Activation({{"p", std::nullopt}}, Activation::Os::empty(), std::nullopt),
            Activation({{"p", "v"}}, RecordSamples<Activation::Os>::base(), std::nullopt),
            Activation({{"p", "v"}}, Activation::Os::empty(), Activation::Jdk(std::vector<Version>{Version("17")}))};
  }
};

template <>
struct RecordSamples<Profile> {
  static Profile base() { return Profile("p", true, Activation::empty(), {}, {}, {{"k", "v"}}); }
  static std::vector<Profile> changed() {
    // The same list goes into two different arguments, in the fourth and the fifth sample. Each
    // must differ from the base, where both lists are empty.
    const std::vector<std::pair<Configuration, Dependency>> deps{{Configuration("compile"), dep("a")}};
    // The second sample replaces true with nullopt, so an unset flag must not count as a set one.
    // The last empties the properties.
    return {Profile("q", true, Activation::empty(), {}, {}, {{"k", "v"}}),
            Profile("p", std::nullopt, Activation::empty(), {}, {}, {{"k", "v"}}),
            Profile("p", true, RecordSamples<Activation>::base(), {}, {}, {{"k", "v"}}),
            Profile("p", true, Activation::empty(), deps, {}, {{"k", "v"}}),
            Profile("p", true, Activation::empty(), {}, deps, {{"k", "v"}}),
            Profile("p", true, Activation::empty(), {}, {}, {})};
  }
};

template <>
struct RecordSamples<Authentication> {
  static constexpr bool ownText = true;  // masked and reordered
  static Authentication base() { return Authentication::apply("u", "p"); }
  static std::vector<Authentication> changed() {
    // The function returns no headers; what sets the last sample apart is that its list holds a
    // source at all, where the base has none.
    auto source = std::make_shared<const std::function<Authentication::Headers()>>([] { return Authentication::Headers{}; });
    // The samples with six arguments write out the flags that the short form leaves to defaults.
    // The one with "realm" passes false, true, false, and the one without a realm passes false,
    // true, true, so the last flag is the change there.
    return {Authentication::apply("v", "p"),
            Authentication::apply("u", "q"),
            Authentication({.userOpt = "u", .passwordOpt = "p", .httpHeaders = {{"X", "1"}}}),
            base().withOptional(true),
            Authentication::apply("u", "p", "realm", false, true, false),
            base().withHttpsOnly(false),
            Authentication::apply("u", "p", std::nullopt, false, true, true),
            Authentication({.userOpt = "u", .passwordOpt = "p", .byNameHttpHeaders = {source}})};
  }
};

template <>
struct RecordSamples<Artifact> {
  static Artifact base() {
    return Artifact("https://r/x.jar", {{"SHA-1", "https://r/x.jar.sha1"}}, {}, false, false, std::nullopt);
  }
  static std::vector<Artifact> changed() {
    const Artifact a = base();
    // Each with-call starts from a and alters one field. The checksum map is emptied, whereas
    // extra and authentication, empty in the base, are filled.
    return {a.withUrl("https://r/y.jar"), a.withChecksumUrls({}), a.withExtra({{"sig", Artifact::apply("https://r/x.asc")}}),
            a.withChanging(true), a.withOptional(true), a.withAuthentication(Authentication::apply("u", "p"))};
  }
};

template <>
struct RecordSamples<MinimizedExclusions> {
  static constexpr bool ownHash = true;  // the data's own hash
  static MinimizedExclusions base() { return excluding("x"); }
  static std::vector<MinimizedExclusions> changed() {
    // One sample excludes another organization; the other two are the constants zero() and one(),
    // neither of which may equal a value holding one pair.
    return {excluding("y"), MinimizedExclusions::zero(), MinimizedExclusions::one()};
  }
};

template <>
struct RecordSamples<MinimizedExclusions::ExclusionData> {
  // Returns a copy, which is needed because data() is read from a temporary that ends with this
  // statement.
  static MinimizedExclusions::ExclusionData base() { return excluding("x").data(); }
  static std::vector<MinimizedExclusions::ExclusionData> changed() {
    // The second sample moves "*" to the organization and "x" to the module name. The same two
    // texts in swapped places must make another value. The last two are cases without any pairs
    // given.
    return {excluding("y").data(), MinimizedExclusions::apply({{Organization("*"), ModuleName("x")}}).data(),
            MinimizedExclusions::ExclusionData::ExcludeNone(), MinimizedExclusions::ExclusionData::ExcludeAll()};
  }
};

template <>
struct RecordSamples<Overrides> {
  static constexpr bool ownHash = true;  // the map's own hash
  // Also used as the overrides in the samples of Project, so it must be declared before them.
  static Overrides base() { return Overrides::apply({{key("g"), values("1")}}); }
  static std::vector<Overrides> changed() {
    // First the value under key "g" changes, from version "1" to "2"; then the key changes to "h"
    // while the value stays.
    return {Overrides::apply({{key("g"), values("2")}}), Overrides::apply({{key("h"), values("1")}})};
  }
};

template <>
struct RecordSamples<VariantMatcher> {
  static VariantMatcher base() { return VariantMatcher::Equals("a"); }
  static std::vector<VariantMatcher> changed() {
    // EndsWith("a") shares its text with the base and differs only in the matcher's case. AnyOf
    // around the single Equals("a") has to stay distinct from a bare Equals("a").
    return {VariantMatcher::Equals("b"),
            VariantMatcher::EndsWith("a"),
            VariantMatcher::MinimumVersion(Version("17")),
            VariantMatcher::AnyOf({VariantMatcher::Equals("a")}),
            VariantMatcher::Api(),
            VariantMatcher::Runtime()};
  }
};

template <>
struct RecordSamples<CB> {
  static constexpr bool ownHash = true;
  static CB base() { return CB(Configuration("compile")); }
  static std::vector<CB> changed() { return {CB(Configuration("runtime"))}; }
};

template <>
struct RecordSamples<AB> {
  static constexpr bool ownHash = true;
  static AB base() { return AB({{"org.gradle.usage", VariantMatcher::Api()}}); }
  // The first sample keeps the attribute name and changes its matcher from Api to Runtime; the
  // second has no attributes at all.
  static std::vector<AB> changed() { return {AB({{"org.gradle.usage", VariantMatcher::Runtime()}}), AB::empty()}; }
};

template <>
struct RecordSamples<VariantSelector> {
  static VariantSelector base() { return CB(Configuration("compile")); }
  static std::vector<VariantSelector> changed() {
    // One sample stays configuration-based with another name, and two switch to the
    // attribute-based case, the last with no attributes.
    return {CB(Configuration("runtime")), AB({{"org.gradle.usage", VariantMatcher::Api()}}), AB::empty()};
  }
};

template <>
struct RecordSamples<Project> {
  static Project base() {
    // Sets module and version only. The other fields keep their defaults, so most changes below
    // fill in a field that is unset here.
    return Project(Project::Fields{.module = mod("org.example", "lib"), .version0 = Version("1.0")});
  }
  static std::vector<Project> changed() {
    const Project p = base();
    std::vector<Project> out;
    // Takes a fresh copy of the fields of p, lets the lambda change it and moves it into a new
    // Project. As f is a copy and p is never altered, each sample holds one change and not those
    // before it. A field added to Project::Fields needs its own call.
    auto with = [&](auto change) {
      Project::Fields f = p.fields();
      change(f);
      out.push_back(Project(std::move(f)));
    };
    with([](auto& f) { f.module = mod("org.example", "other"); });
    with([](auto& f) { f.version0 = Version("2.0"); });
    with([](auto& f) { f.dependencies0 = {{Variant::emptyConfiguration(), dep("a")}}; });
    // The configuration is listed with nothing under it, so the entry alone must make a
    // difference.
    with([](auto& f) { f.configurations = {{Configuration("compile"), {}}}; });
    with([](auto& f) { f.parent0 = Project::Parent{mod("org", "parent"), Version("1")}; });
    // The same entry as for dependencies0, now in another field.
    with([](auto& f) { f.dependencyManagement0 = {{Variant::emptyConfiguration(), dep("a")}}; });
    with([](auto& f) { f.properties = {{"k", "v"}}; });
    with([](auto& f) { f.profiles = {RecordSamples<Profile>::base()}; });
    // An empty Versions record is set on purpose: it must still differ from the field's default.
    with([](auto& f) { f.versions = Versions::empty(); });
    // Like the profile, info and overrides lines, this calls the base() of another specialization,
    // which is why Project comes last.
    with([](auto& f) { f.snapshotVersioning = RecordSamples<SnapshotVersioning>::base(); });
    with([](auto& f) { f.packagingOpt = Type("pom"); });
    with([](auto& f) { f.relocated = true; });
    with([](auto& f) { f.actualVersionOpt0 = Version("1.0.1"); });
    with([](auto& f) { f.publications0 = {{Variant::emptyConfiguration(), pub("lib")}}; });
    with([](auto& f) { f.info = RecordSamples<Info>::base(); });
    with([](auto& f) { f.overrides = RecordSamples<Overrides>::base(); });
    with([](auto& f) { f.variants = {{Variant::Attributes("api"), {{"k", "v"}}}}; });
    with([](auto& f) { f.variantPublications = {{Variant::Attributes("api"), {VariantPublication("a", "b")}}}; });
    return out;
  }
};

using CoordinateRecords = ::testing::Types<Organization, ModuleName, Configuration, Classifier, Extension, Type>;
// Runs the RecordContract tests once for each listed type. A specialization of RecordSamples does
// nothing by itself: a new record must also be added to one of the four lists, or it goes untested
// without any error.
INSTANTIATE_TYPED_TEST_SUITE_P(Coordinates, RecordContract, CoordinateRecords);

using NamingRecords = ::testing::Types<Attributes, Publication, Module, BomDependency, DM::Key, DM::Values,
                                       Dependency, Variant, Variant::Configuration, Variant::Attributes,
                                       VariantPublication>;
// The first argument becomes part of the test names and must be unique among the instantiations of
// this suite.
INSTANTIATE_TYPED_TEST_SUITE_P(Naming, RecordContract, NamingRecords);

using MetadataRecords = ::testing::Types<Versions, SnapshotVersion, SnapshotVersioning, Info::Developer, Info::License,
                                         Info::Scm, Info, Activation::Os, Activation, Profile, Project>;
// The nested records are listed beside the records that hold them, so a failure in Info::Scm, for
// example, also shows under its own type.
INSTANTIATE_TYPED_TEST_SUITE_P(Metadata, RecordContract, MetadataRecords);

using ResolutionRecords = ::testing::Types<Authentication, Artifact, MinimizedExclusions, MinimizedExclusions::ExclusionData,
                                           Overrides, VariantMatcher, VariantSelector, CB, AB>;
// CB and AB are listed as well as VariantSelector, so each case is tested both as its own type and
// through the sum type.
INSTANTIATE_TYPED_TEST_SUITE_P(Resolution, RecordContract, ResolutionRecords);

}  // namespace testing_support
