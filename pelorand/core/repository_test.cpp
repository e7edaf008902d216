/*
 * Checks which route a constraint takes, the order in which interval candidates are tried, how
 * failures are reported, the defaults of the contract, and the checksum and signature companions.
 * Most lookups go to an in-memory repository that is loaded with projects, listings and failures
 * and counts its listing and find calls, so the tests can also assert work that must not happen.
 * The shared fixture runs each deferred lookup on its pool and reduces a constraint lookup to one
 * string, the found version or the error text.
 */
#include "pelorand/core/repository.h"

#include <gtest/gtest.h>

#include "pelorand/util/async/thread_pool.h"
#include "testing/memory_repository.h"

namespace pelorand::core {
namespace {

using testing_support::acceptAll;
using testing_support::MemoryRepository;
using testing_support::refuseAll;
using version::Latest;
using version::Version;
using version::VersionConstraint;
using version::VersionInterval;

Module mod(const char* name) { return Module::apply(Organization("org"), ModuleName(name)); }

Project project(const char* name, const char* version) {
  return Project(Project::Fields{.module = mod(name), .version0 = Version(version)});
}

// The latest and release versions are given apart from the available ones. Passing empty text for
// both leaves an interval lookup to go by the available versions alone, highest first.
Versions listing(const char* latest, const char* release, std::initializer_list<const char*> available) {
  std::vector<Version> v;
  for (const char* t : available) v.emplace_back(t);
  return Versions(Version(latest), Version(release), std::move(v), std::nullopt);
}

class RepositoryContract : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so no test shares this pool with
  // another.
  util::ThreadPool pool{4, "repo-test"};

  template <class R>
  [[nodiscard]] std::expected<R, std::string> run(const util::EitherT<std::string, R>& e) {
    // Lookups are deferred, so this is where the work happens; it hands back the finished outcome,
    // left or right.
    return e.run().unsafeRun(pool);
  }
  // The found version's text, or the left text prefixed by "error: ".
  std::string found(const Repository& repo, const char* name, const VersionConstraint& c,
                    const Fetch& fetch = acceptAll()) {
    auto r = run(repo.findFromVersionConstraint(mod(name), c, fetch));
    if (!r) return "error: " + r.error();
    return r->project.version0().repr();
  }
};

TEST_F(RepositoryContract, ConstraintLookupRoutes) {
  auto repo = MemoryRepository::create("r");
  for (const char* v : {"1.0", "1.5", "1.7", "1.8", "1.9", "2.0", "2.5"}) repo->add(project("a", v));
  // Latest (2.5) and release (2.0) differ on purpose, so that latest.integration and
  // latest.release cannot pass by giving the same answer.
  repo->setListing(mod("a"), listing("2.5", "2.0", {"1.0", "1.5", "1.7", "1.8", "1.9", "2.0", "2.5"}));
  repo->add(project("b", "1.0"));  // no listing set: its added versions, no latest or release
  // An explicit empty listing, unlike "b", whose listing comes from its added versions.
  repo->setListing(mod("c"), Versions::empty());

  struct Case {
    const char* name;
    const char* module;
    VersionConstraint constraint;
    std::string expected;
  };
  // The eager rows set an interval or preferred version beside a latest kind to show which one
  // decides. In the "x" row release 2.0 lies outside [1.0,2.0), so the lookup fails instead of
  // taking 1.9; in the "y" row 2.0 is taken over the preferred 1.0. For [1.0,3.0) release 2.0
  // beats the higher 2.5, while [1.0,1.9] excludes it and the highest version inside is tried
  // first.
  const std::vector<Case> cases = {
      {"preferred version, no listing needed", "a", VersionConstraint::apply("1.5"), "1.5"},
      {"preferred version missing", "a", VersionConstraint::apply("3.0"), "error: not found: memory://r/org/a/3.0"},
      {"latest.release", "a", VersionConstraint::apply("latest.release"), "2.0"},
      {"latest.integration", "a", VersionConstraint::apply("latest.integration"), "2.5"},
      {"release outside the interval fails although others lie inside", "a",
       VersionConstraint::eager("x", VersionConstraint::apply("[1.0,2.0)").interval(), std::nullopt, Latest::Release),
       "error: No version for latest.release available in [1.0,2.0)"},
      {"latest kind wins over a preferred version", "a",
       VersionConstraint::eager("y", VersionInterval::unbounded(), Version("1.0"), Latest::Release), "2.0"},
      {"interval takes release first", "a", VersionConstraint::apply("[1.0,3.0)"), "2.0"},
      {"interval, no release inside: highest inside", "a", VersionConstraint::apply("[1.0,1.9]"), "1.9"},
      {"interval with nothing inside", "a", VersionConstraint::apply("[3.0,4.0)"),
       "error: No version available in [3.0,4.0)"},
      {"key without version: the empty constraint's interval holds nothing", "a", VersionConstraint::empty0(),
       "error: No version available in (,)"},
      {"no latest in an empty listing", "c", VersionConstraint::apply("latest.stable"),
       "error: No version for latest.stable available in (,)"},
      {"listing of added versions", "b", VersionConstraint::apply("[0.1,)"), "1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(found(*repo, c.module, c.constraint), c.expected) << c.name;
  // Ten rows ask for "a" and two of them have a preferred version, hence 10 - 2 = 8. Adding or
  // removing a row for "a" changes this number.
  EXPECT_EQ(repo->listingCalls(mod("a")), 8);  // every route of "a" but the two preferred ones reads it
}

TEST_F(RepositoryContract, IntervalTrialsStopAtFirstSuccessAndJoinErrorsLastFirst) {
  auto repo = MemoryRepository::create("r");
  repo->setListing(mod("a"), listing("", "", {"1.7", "1.8", "1.9"}));
  // Each version fails with its own letter, so the joined text reveals the order of the trials.
  repo->failFind(mod("a"), "1.9", "a").failFind(mod("a"), "1.8", "b").failFind(mod("a"), "1.7", "c");
  EXPECT_EQ(found(*repo, "a", VersionConstraint::apply("[1.0,2.0)")), "error: c\nb\na");

  auto second = MemoryRepository::create("s");
  second->setListing(mod("a"), listing("", "", {"1.7", "1.8", "1.9"}));
  second->failFind(mod("a"), "1.9", "a");
  // 1.7 would succeed too if it were tried, so only the order and the early stop make 1.8 the
  // answer.
  second->add(project("a", "1.8")).add(project("a", "1.7"));
  // The text "a" from the failed 1.9 is dropped once a later candidate succeeds.
  EXPECT_EQ(found(*second, "a", VersionConstraint::apply("[1.0,2.0)")), "1.8");
  EXPECT_EQ(second->findCalls(mod("a"), "1.9"), 1);
  EXPECT_EQ(second->findCalls(mod("a"), "1.8"), 1);
  // The result alone would not show a needless lookup of 1.7; the zero count does.
  EXPECT_EQ(second->findCalls(mod("a"), "1.7"), 0);
}

TEST_F(RepositoryContract, FailedListingPassesItsTextThrough) {
  auto repo = MemoryRepository::create("r");
  // The project exists, so a lookup that ignored the broken listing could succeed and would be
  // noticed.
  repo->add(project("a", "1.0")).failListing(mod("a"), "listing broke");
  for (const char* c : {"latest.release", "[1.0,2.0)", "latest.integration"}) {
    EXPECT_EQ(found(*repo, "a", VersionConstraint::apply(c)), "error: listing broke") << c;
  }
  // A failing fetch function fails the lookup with its own text.
  EXPECT_EQ(found(*repo, "a", VersionConstraint::apply("1.0"), refuseAll("offline")),
            "error: offline: memory://r/org/a/1.0");
  // Zero covers both failures: a broken listing ends the lookup before find0, and a refused fetch
  // leaves the count untouched as well.
  EXPECT_EQ(repo->findCalls(), 0);
}

TEST_F(RepositoryContract, NothingRunsBeforeTheTask) {
  auto repo = MemoryRepository::create("r");
  repo->add(project("a", "1.0"));
  // The interval route is used because it has the most deferred steps: the listing, then the
  // trials.
  auto lookup = repo->findFromVersionConstraint(mod("a"), VersionConstraint::apply("[1.0,)"), acceptAll());
  EXPECT_EQ(repo->listingCalls(mod("a")), 0);
  EXPECT_EQ(repo->findCalls(), 0);
  ASSERT_TRUE(run(lookup));
  // The listing holds the single candidate 1.0, so running the task costs exactly one find.
  EXPECT_EQ(repo->findCalls(), 1);
}

// A repository that only implements `find`, like the launcher's test-override repository.
class FindOnly : public Repository {
 public:
  // Pure virtual in the base, so it needs a body for the class to be instantiated; these tests do
  // not depend on its result.
  ArtifactList artifacts(const Dependency&, const Project&, const std::optional<std::vector<Classifier>>&) const override {
    return {};
  }
  Lookup<LookupResult> find(const Module& module, const std::string& version, const Fetch&) const override {
    // Recorded when find is called, before the returned lookup is run.
    asked.push_back(version);
    // self() needs a shared owner, so the test builds this repository with std::make_shared.
    if (version == "1.0") return Lookup<LookupResult>::point(LookupResult{self(), project("a", "1.0")});
    return Lookup<LookupResult>::FromEither::apply(
        std::expected<LookupResult, std::string>(std::unexpect, "no " + module.repr() + ":" + version));
  }
  // Mutable because find is const; keeps the version texts in call order.
  mutable std::vector<std::string> asked;
};

TEST_F(RepositoryContract, DefaultsOfTheContract) {
  auto repo = std::make_shared<FindOnly>();
  auto listed = run(repo->versions(mod("a"), acceptAll()));
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (VersionListing{Versions::empty(), ""}));
  auto byVersion = run(repo->find0(mod("a"), Version("1.0"), acceptAll()));
  ASSERT_TRUE(byVersion);
  // Compares addresses: the source must be this very repository, not an equal one.
  EXPECT_EQ(byVersion->source, repo);
  EXPECT_EQ(found(*repo, "a", VersionConstraint::apply("2.0")), "error: no org:a:2.0");
  // An interval over the empty default listing has no candidate.
  EXPECT_EQ(found(*repo, "a", VersionConstraint::apply("[1.0,2.0)")), "error: No version available in [1.0,2.0)");
  // The first entry comes from the direct find0 and the second from the preferred version 2.0. The
  // listing and interval lookups add nothing, as they never reach find.
  EXPECT_EQ(repo->asked, (std::vector<std::string>{"1.0", "2.0"}));
}

TEST(ArtifactExtensions, ChecksumsAndSignature) {
  using AE = Repository::ArtifactExtensions;
  // The SHA-1 entry points elsewhere to show replacement, and SHA-512 is a name the defaults do
  // not set, to show that it survives. Changing is true and optional false, so the two flags can
  // be told apart in the signature.
  Artifact base("https://repo/b-1.0.jar", {{"SHA-1", "https://elsewhere/x.sha1"}, {"SHA-512", "https://repo/x.sha512"}},
                {}, true, false, Authentication::apply("user", "secret"));

  Artifact sums = AE::withDefaultChecksums(base);
  EXPECT_EQ(sums.checksumUrls(), (Artifact::ChecksumUrls{{"MD5", "https://repo/b-1.0.jar.md5"},
                                                         {"SHA-1", "https://repo/b-1.0.jar.sha1"},
                                                         {"SHA-256", "https://repo/b-1.0.jar.sha256"},
                                                         {"SHA-512", "https://repo/x.sha512"}}));
  EXPECT_EQ(sums.url(), base.url());
  EXPECT_EQ(sums.extra(), base.extra());
  // Applying the step again rewrites the same three entries with the same URLs, so nothing
  // changes.
  EXPECT_EQ(AE::withDefaultChecksums(sums), sums);

  Artifact signed_ = AE::withDefaultSignature(base);
  EXPECT_EQ(signed_.checksumUrls(), base.checksumUrls());
  // An assertion that stops the test here, since at() below would throw if the entry were absent.
  ASSERT_EQ(signed_.extra().count("sig"), 1u);
  const Artifact& sig = signed_.extra().at("sig");
  EXPECT_EQ(sig.url(), "https://repo/b-1.0.jar.asc");
  // The base is not optional, so this value has to come from the signature step.
  EXPECT_TRUE(sig.optional());
  EXPECT_TRUE(sig.changing());
  EXPECT_EQ(sig.authentication(), base.authentication());
  EXPECT_TRUE(sig.extra().empty());
  EXPECT_EQ(sig.checksumUrls().at("SHA-1"), "https://repo/b-1.0.jar.asc.sha1");
  // Just the three defaults: the base's SHA-512 entry is not carried over to its signature.
  EXPECT_EQ(sig.checksumUrls().size(), 3u);
  EXPECT_EQ(AE::withDefaultSignature(signed_), signed_);
  // With the flag turned off the signature follows, which rules out a constant true.
  EXPECT_FALSE(AE::withDefaultSignature(base.withChanging(false)).extra().at("sig").changing());

  // The combined form is the two steps in a row, whichever are asked for.
  Artifact withExtra = base.withExtra({{"metadata", Artifact::apply("https://repo/maven-metadata.xml")}});
  // Two artifacts, without and with an extra entry, go through all four flag combinations.
  for (const Artifact& a : {base, withExtra}) {
    EXPECT_EQ(AE::withDefaults(a, true, true), AE::withDefaultSignature(AE::withDefaultChecksums(a)));
    EXPECT_EQ(AE::withDefaults(a, true, false), AE::withDefaultChecksums(a));
    EXPECT_EQ(AE::withDefaults(a, false, true), AE::withDefaultSignature(a));
    EXPECT_EQ(AE::withDefaults(a, false, false), a);
  }
  // Checked on its own because the comparisons above would still hold if both sides lost the
  // entry.
  EXPECT_EQ(AE::withDefaults(withExtra, true, true).extra().count("metadata"), 1u);
}

}  // namespace
}  // namespace pelorand::core
