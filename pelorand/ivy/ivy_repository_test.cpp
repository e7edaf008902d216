/*
 * Drives an Ivy repository through a fetch that works from memory, and checks both the answers and
 * what was asked for. The lookup tests fill a table from URL to text, run find0 or fetchVersions
 * on a shared thread pool, then read the recorded artifacts for their URLs, flags, checksums and
 * extra entries. Listing a project's files takes no fetch function, so those tests build a project
 * by hand and compare the publications and locations that come back. The table has to be filled
 * before a run starts, and its owner has to outlive the run, because the fetch function points
 * back at it.
 */
#include "pelorand/ivy/ivy_repository.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pelorand/core/dependency.h"
#include "pelorand/core/variant_error.h"
#include "pelorand/core/variant_selector.h"
#include "pelorand/util/async/thread_pool.h"

namespace pelorand::ivy {
namespace {

using core::Artifact;
using core::Configuration;
using version::Version;

// The static local is built on the first call, and later calls share the same four workers. Tests
// therefore must not leave work behind that still refers to their own locals.
util::ThreadPool& pool() {
  static util::ThreadPool p(4, "ivy-test");
  return p;
}

// Answers from a table of locations and remembers every artifact asked for.
class CountingFetch {
 public:
  // Maps a full URL to the text served for it. Tests write to it without the lock, so entries have
  // to be in place before the fetch function is run.
  std::map<std::string, std::string> files;

  // The returned function holds a bare pointer to this object, so the object must stay in place
  // until the run is over. The lock covers both the record and the lookup, as calls may come from
  // pool threads.
  core::Fetch function() {
    return [this](const Artifact& a) {
      std::lock_guard lock(mutex_);
      // Recorded before the lookup, so a request that ends in "not found" counts too. Tests that
      // expect no fetch at all rely on this.
      asked_.push_back(a);
      using E = util::EitherT<std::string, std::string>;
      auto it = files.find(a.url());
      // The message carries the URL, which lets a test read the computed location from the error
      // alone.
      if (it == files.end()) return E::FromEither::apply(std::unexpected("not found: " + a.url()));
      return E::point(it->second);
    };
  }
  // Hands out a copy made under the lock, so callers can index and loop over it without holding
  // the mutex.
  std::vector<Artifact> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::vector<Artifact> asked_;
};

const std::string kRoot = "file:/home/u/.ivy2/local/";

// The arguments after the changing flag are positional booleans: checksums, signatures, artifacts,
// then the dropping of info attributes. With changing left at nullopt, the flag is worked out from
// the version.
std::shared_ptr<const IvyRepository> localRepository(bool dropInfo = true, std::optional<bool> changing = std::nullopt) {
  return IvyRepository::apply(Pattern::default_().addPrefix(kRoot), std::nullopt, changing, true, true, true, dropInfo,
                              std::nullopt);
}

core::Module mod(const std::string& org, const std::string& name, core::Module::AttributeMap attrs = {}) {
  return core::Module::apply(core::Organization(org), core::ModuleName(name), std::move(attrs));
}

// Runs the effect on the shared pool and returns its outcome as a plain value, so the recorded
// requests can be inspected right after the call.
template <class R>
[[nodiscard]] std::expected<R, std::string> run(const util::EitherT<std::string, R>& e) {
  return e.run().unsafeRun(pool());
}

// The revision here is 1.0.0 while the tests ask for 1.0, which keeps the two versions apart in
// the checks. Attribute e:infoScheme starts with "info" but lacks the dot, so it tells a prefix
// test on "info." from one on "info". Only the first dependency has an info. attribute.
const char* kDescriptor = R"(<ivy-module version="2.0" xmlns:e="http://ant.apache.org/ivy/extra">
  <info organisation="com.acme" module="lib" revision="1.0.0" e:info.versionScheme="semver" e:infoScheme="x" e:scalaVersion="2.13"/>
  <dependencies>
    <dependency org="g" name="a" rev="1" conf="default->default" e:info.versionScheme="pvp" e:scalaVersion="2.13"/>
    <dependency org="g" name="b" rev="2" conf="default->default"/>
  </dependencies>
</ivy-module>)";

// Pins the order in which values win: a module attribute replaces a built-in variable of the same
// name, except that a given version beats a "revision" attribute.
TEST(IvyRepositoryTest, Variables) {
  using Vars = IvyRepository::Variables;
  // Both spellings of organisation are filled in, and orgPath is the organisation with dots turned
  // into slashes: com.acme gives com/acme. No classifier key appears when none is given, which is
  // what lets an optional group in a pattern drop out.
  EXPECT_EQ(IvyRepository::variables(mod("com.acme", "lib"), Version("1.0"), "jar", "lib", "jar", std::nullopt),
            (Vars{{"organization", "com.acme"}, {"organisation", "com.acme"}, {"orgPath", "com/acme"}, {"module", "lib"},
                  {"type", "jar"}, {"artifact", "lib"}, {"ext", "jar"}, {"revision", "1.0"}}));
  // Attribute "module" = x displaces the module name lib, yet "revision" = r loses to the version
  // 1.0.
  auto attrs = IvyRepository::variables(mod("o", "lib", {{"scalaVersion", "2.13"}, {"module", "x"}, {"revision", "r"}}),
                                        Version("1.0"), "jar", "lib", "jar", core::Classifier("c"));
  EXPECT_EQ(attrs["scalaVersion"], "2.13");
  EXPECT_EQ(attrs["module"], "x");
  EXPECT_EQ(attrs["revision"], "1.0");
  EXPECT_EQ(attrs["classifier"], "c");
  // With no version there is nothing to displace the attribute, so revision stays r.
  auto noVersion = IvyRepository::variables(mod("o", "lib", {{"revision", "r"}}), std::nullopt, "ivy", "ivy", "xml", std::nullopt);
  EXPECT_EQ(noVersion["revision"], "r");
  EXPECT_FALSE(noVersion.contains("classifier"));
}

// The table stays empty, so each lookup fails with the URL it tried. That gives the location
// twice, once in the error and once in the recorded artifact.
TEST(IvyRepositoryTest, Find0LocationsAndFlags) {
  struct Case {
    std::string version;
    core::Module::AttributeMap attrs;
    // When set, this decides the changing flag outright, so 1.0-SNAPSHOT with false is not
    // changing and 1.0 with true is. When unset, the version's ending decides: SNAPSHOT counts
    // with or without a hyphen before it, but lower-case snapshot does not.
    std::optional<bool> changingOpt;
    std::string url;
    bool changing;
  };
  const std::vector<Case> cases = {
      {"1.0", {}, std::nullopt, kRoot + "com.acme/lib/1.0/ivys/ivy.xml", false},
      {"1.0", {{"scalaVersion", "2.13"}}, std::nullopt, kRoot + "com.acme/lib/scala_2.13/1.0/ivys/ivy.xml", false},
      {"1.0-SNAPSHOT", {}, std::nullopt, kRoot + "com.acme/lib/1.0-SNAPSHOT/ivys/ivy.xml", true},
      {"1.0SNAPSHOT", {}, std::nullopt, kRoot + "com.acme/lib/1.0SNAPSHOT/ivys/ivy.xml", true},
      {"1.0-SNAPSHOT", {}, false, kRoot + "com.acme/lib/1.0-SNAPSHOT/ivys/ivy.xml", false},
      {"1.0-snapshot", {}, std::nullopt, kRoot + "com.acme/lib/1.0-snapshot/ivys/ivy.xml", false},
      {"1.0", {}, true, kRoot + "com.acme/lib/1.0/ivys/ivy.xml", true},
  };
  for (const auto& c : cases) {
    CountingFetch fetch;
    auto repo = localRepository(true, c.changingOpt);
    auto found = run(repo->find0(mod("com.acme", "lib", c.attrs), Version(c.version), fetch.function()));
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "not found: " + c.url);
    auto asked = fetch.asked();
    // Stops the test here if the count is off, since the next line indexes the first entry. It
    // also shows that a failed descriptor fetch is not tried again at some second location.
    ASSERT_EQ(asked.size(), 1u);
    const auto& a = asked[0];
    EXPECT_EQ(a.url(), c.url);
    EXPECT_EQ(a.changing(), c.changing) << c.version;
    EXPECT_FALSE(a.optional());
    EXPECT_EQ(a.checksumUrls(), (Artifact::ChecksumUrls{{"MD5", c.url + ".md5"}, {"SHA-1", c.url + ".sha1"},
                                                        {"SHA-256", c.url + ".sha256"}}));
    // The signature is the sole extra entry: a descriptor request has no "cache-errors" marker,
    // unlike a folder listing.
    ASSERT_EQ(a.extra().size(), 1u);
    EXPECT_EQ(a.extra().at("sig").url(), c.url + ".asc");
  }
}

// The descriptor find0 asks for is the one `variables` and `location` name, attributes that
// shadow a variable included, with the checksum and signature companions added step by step.
TEST(IvyRepositoryTest, Find0AsksForTheLocationOfItsVariables) {
  using AE = core::Repository::ArtifactExtensions;
  // Names the organisation twice, as organization and as orgPath, and has two optional groups.
  // With no attributes the descriptor lands at file:/r/com.acme/com/acme/lib/1.0/ivy-ivy.xml; with
  // extra = e the folder e/ comes in before 1.0. The classifier group falls away because a
  // descriptor has no classifier.
  auto pattern = Pattern({Pattern::Const("file:/r/"), Pattern::Var("organization"), Pattern::Const("/"),
                          Pattern::Var("orgPath"), Pattern::Const("/"), Pattern::Var("module"), Pattern::Const("/"),
                          Pattern::Opt({Pattern::Var("extra"), Pattern::Const("/")}), Pattern::Var("revision"),
                          Pattern::Const("/"), Pattern::Var("type"), Pattern::Const("-"), Pattern::Var("artifact"),
                          Pattern::Opt({Pattern::Const("-"), Pattern::Var("classifier")}), Pattern::Const("."),
                          Pattern::Var("ext")});
  const std::vector<core::Module::AttributeMap> attributes = {
      {},
      {{"extra", "e"}},
      {{"module", "shadow"}, {"revision", "r"}, {"type", "t"}, {"ext", "x"}, {"orgPath", "p"}},
  };
  for (const auto& attrs : attributes) {
    // Signatures are on in both rounds, so the two settings are shown to act separately.
    for (bool checksums : {false, true}) {
      auto repo = IvyRepository::apply(pattern, std::nullopt, std::nullopt, checksums, true, true, false, std::nullopt);
      const auto module = mod("com.acme", "lib", attrs);
      CountingFetch fetch;
      (void)run(repo->find0(module, Version("1.0"), fetch.function()));
      // The three strings are type, artifact and ext, the fixed values for a descriptor. Under the
      // default layout they give ivys/ivy.xml.
      auto url = IvyRepository::location(pattern, IvyRepository::variables(module, Version("1.0"), "ivy", "ivy", "xml", std::nullopt));
      ASSERT_TRUE(url);
      auto asked = fetch.asked();
      ASSERT_EQ(asked.size(), 1u);
      // artifactFor yields the bare artifact, without the companions the repository's settings
      // call for, which is why they are added by hand here. The changing flag is false because 1.0
      // is no snapshot.
      auto stepwise = repo->artifactFor(*url, false);
      // Checksums go on before the signature, and the final comparison covers the whole artifact,
      // extra entries included.
      if (checksums) stepwise = AE::withDefaultChecksums(stepwise);
      EXPECT_EQ(asked[0], AE::withDefaultSignature(stepwise)) << *url;
    }
  }
}

// Follows a descriptor from its text to a project or an error. The bad inputs fail at successive
// stages: XML syntax, root element, info element, then the values of a dependency.
TEST(IvyRepositoryTest, Find0Answers) {
  const std::string url = kRoot + "com.acme/lib/1.0/ivys/ivy.xml";
  struct Case {
    std::string content;
    // A "?" stands for some non-empty message, used for broken XML where the exact wording is not
    // pinned.
    std::string error;  // empty: a project
  };
  // A root named module is refused even though its info element is complete, so the root's name
  // alone decides. One dependency with ".." as its organisation fails the whole descriptor instead
  // of being left out.
  const std::vector<Case> cases = {
      {"<ivy-module", "?"},
      {"<ivy/>", "Module definition not found"},
      {"<module><info organisation='o' module='m' revision='1'/></module>", "Module definition not found"},
      {"<ivy-module/>", "Info not found"},
      {"<ivy-module><info organisation='o' module='m' revision='1'/><dependencies>"
       "<dependency org='..' name='a' rev='1' conf='default'/></dependencies></ivy-module>",
       "dependency org .. contains invalid '..'"},
      {kDescriptor, ""},
  };
  for (const auto& c : cases) {
    CountingFetch fetch;
    fetch.files[url] = c.content;
    auto repo = localRepository();
    auto found = run(repo->find0(mod("com.acme", "lib"), Version("1.0"), fetch.function()));
    if (c.error == "?") {
      ASSERT_FALSE(found);
      EXPECT_FALSE(found.error().empty());
    } else if (!c.error.empty()) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), c.error);
    } else {
      ASSERT_TRUE(found) << found.error();
      // The answer names the very repository object that was asked, not an equal copy. Callers go
      // back to this source to list the project's files.
      EXPECT_EQ(found->source.get(), repo.get());
      const auto& p = found->project;
      // version0 is the revision written in the descriptor, 1.0.0, while actualVersion0 is the
      // version asked for, 1.0. Both must be kept, because file locations are built from the
      // actual version and the descriptor was found in the folder named 1.0.
      EXPECT_EQ(p.version0().repr(), "1.0.0");
      EXPECT_EQ(p.actualVersion0().repr(), "1.0");
      // The e: prefix is gone from the names and info.versionScheme has been dropped, while
      // infoScheme survives.
      EXPECT_EQ(p.module().attributes(), (core::Module::AttributeMap{{"infoScheme", "x"}, {"scalaVersion", "2.13"}}));
      ASSERT_EQ(p.dependencies0().size(), 2u);
      EXPECT_EQ(p.dependencies0()[0].second.module().attributes(), (core::Module::AttributeMap{{"scalaVersion", "2.13"}}));
      EXPECT_EQ(p.dependencies0()[1].second.module().name().value(), "b");
    }
  }
  // Without dropping, the project is as read.
  CountingFetch fetch;
  fetch.files[url] = kDescriptor;
  // The temporary repository lives until the end of this full expression, so it is still there
  // while run waits for the result.
  auto kept = run(localRepository(false)->find0(mod("com.acme", "lib"), Version("1.0"), fetch.function()));
  ASSERT_TRUE(kept);
  // With dropping off, the info. entry of the module shows up among the project's properties under
  // its full key.
  EXPECT_EQ(kept->project.properties(), (core::Project::Properties{{"info.versionScheme", "semver"}}));
  EXPECT_TRUE(kept->project.dependencies0()[0].second.module().attributes().contains("info.versionScheme"))
      << kept->project.dependencies0()[0].second.module().repr();
}

// Values are checked before a location is used, so a refusal leaves the fetch untouched. Dots are
// refused when they make up a whole path segment: "../../x" and "." fail, while "m..n" passes. The
// error names the variable first, then the value, then the offending part.
TEST(IvyRepositoryTest, RefusedLocationsFetchNothing) {
  struct Case {
    std::shared_ptr<const IvyRepository> repo;
    core::Module module;
    std::string version;
    std::string error;
  };
  // The branch variable stands outside an optional group and nothing supplies it, so no location
  // can be formed.
  auto branch = IvyRepository::fromPattern(Pattern({Pattern::Var("organisation"), Pattern::Const("/"), Pattern::Var("branch"),
                                                    Pattern::Const("/"), Pattern::Var("revision"), Pattern::Const("/ivy.xml")}));
  auto local = localRepository();
  // Percent-encoded dots are treated like plain ones, whichever case the hex digits have, yet the
  // message shows the value as written. "?" and "#" would end the path part of a URL. The newline
  // is escaped in the message, so the error stays on one line.
  const std::vector<Case> cases = {
      {branch, mod("o", "m"), "1", "Variables not found: branch"},
      {local, mod("o", "m", {{"organisation", "../../x"}}), "1", "organisation ../../x contains invalid '..'"},
      {local, mod("o", "m", {{"organisation", "%2e%2E"}}), "1", "organisation %2e%2E contains invalid '..'"},
      {local, mod("o", "m", {{"organisation", "."}}), "1", "organisation . contains invalid '.'"},
      {local, mod("o", "m"), "..", "revision .. contains invalid '..'"},
      {local, mod("o", "m", {{"scalaVersion", "a?b"}}), "1", "scalaVersion a?b contains invalid '?'"},
      {local, mod("o", "m", {{"scalaVersion", "a#b"}}), "1", "scalaVersion a#b contains invalid '#'"},
      {local, mod("o", "m", {{"scalaVersion", "a\\b"}}), "1", "scalaVersion a\\b contains invalid '\\'"},
      {local, mod("o", "m", {{"scalaVersion", "a\nb"}}), "1", "scalaVersion a\\u000ab contains invalid '\\u000a'"},
  };
  for (const auto& c : cases) {
    CountingFetch fetch;
    auto found = run(c.repo->find0(c.module, Version(c.version), fetch.function()));
    ASSERT_FALSE(found) << c.error;
    EXPECT_EQ(found.error(), c.error);
    EXPECT_TRUE(fetch.asked().empty()) << c.error;
  }
  // "/" inside a value stays allowed, a dot inside a name too; the root's own dots are not looked at.
  auto rootDots = IvyRepository::fromPattern(Pattern::default_().addPrefix("file:/a/../b/"));
  // The version 1..2 puts two dots inside a segment as well, so the same allowance is checked for
  // revision.
  for (const auto& m : {mod("o", "m", {{"organisation", "a/b"}}), mod("o.p", "m..n")}) {
    CountingFetch fetch;
    (void)run(rootDots->find0(m, Version("1..2"), fetch.function()));
    EXPECT_EQ(fetch.asked().size(), 1u) << m.repr();
  }
}

// Versions are read from a folder listing, one entry to a line, fetched from the folder's URL with
// ".links" added. Entries with a trailing slash are folders and thus candidates; plain files are
// passed over.
TEST(IvyRepositoryTest, VersionListing) {
  const std::string dir = kRoot + "com.acme/lib/";
  struct Case {
    std::string content;
    std::vector<std::string> available;
    std::string latest;
    std::string release;
  };
  // Candidates keep the listing's order. A snapshot can be latest but not release: 1.0,
  // 1.1-SNAPSHOT and 0.9 give latest 1.1-SNAPSHOT and release 1.0. With "\r\n" endings the line
  // ends in "\r" and not in a slash, so 1.0 is not taken. A name with a space is skipped, as are
  // "./" and "../". With 1.0 and 1.0.0 both listed, the first one is reported for latest and
  // release.
  const std::vector<Case> cases = {
      {"1.0/\n1.1-SNAPSHOT/\nmaven-metadata.xml\n0.9/\n", {"1.0", "1.1-SNAPSHOT", "0.9"}, "1.1-SNAPSHOT", "1.0"},
      {"2.0-SNAPSHOT/\n", {"2.0-SNAPSHOT"}, "2.0-SNAPSHOT", ""},
      {"notes.txt\n", {}, "", ""},
      {"", {}, "", ""},
      {"a b/\n/\n", {}, "", ""},
      {"1.0/\r\n", {}, "", ""},
      {"./\n../\n1.0/\n", {"1.0"}, "1.0", "1.0"},
      {"1.0/\n1.0.0/\n", {"1.0", "1.0.0"}, "1.0", "1.0"},
  };
  for (const auto& c : cases) {
    CountingFetch fetch;
    fetch.files[dir + ".links"] = c.content;
    auto listed = run(localRepository()->fetchVersions(mod("com.acme", "lib"), fetch.function()));
    ASSERT_TRUE(listed) << listed.error();
    std::vector<std::string> available;
    for (const auto& v : listed->versions.available0()) available.push_back(v.repr());
    EXPECT_EQ(available, c.available) << c.content;
    EXPECT_EQ(listed->versions.latest0().repr(), c.latest);
    EXPECT_EQ(listed->versions.release0().repr(), c.release);
    // The origin is the folder itself, without the ".links" ending that was fetched.
    EXPECT_EQ(listed->origin, dir);
    auto asked = fetch.asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].url(), dir + ".links");
    // A listing is changing whatever the versions in it look like, since a folder can gain entries
    // after it was first read.
    EXPECT_TRUE(asked[0].changing());
    EXPECT_TRUE(asked[0].checksumUrls().empty());
    // Although this repository has signatures and checksums on, a listing request gets neither,
    // just the "cache-errors" marker.
    ASSERT_EQ(asked[0].extra().size(), 1u);
    const auto& marker = asked[0].extra().at("cache-errors");
    EXPECT_EQ(marker.url(), "");
    EXPECT_FALSE(marker.changing());
  }
}

// Covers the ways fetchVersions ends before it reaches the fetch: with an error, or with an empty
// listing when the pattern offers no revision to list.
TEST(IvyRepositoryTest, ListingWithoutFetching) {
  // In the metadata pattern the revision follows "[type]-", so versions are parts of file names
  // and not folders of their own. A folder listing cannot tell them apart, which leads to the
  // error in the first row.
  auto cache = IvyRepository::parse(
      "file:/h/cache/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/[module]/[type]s/[artifact]-[revision](-[classifier]).[ext]",
      {.metadataPattern = "file:/h/cache/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)[organisation]/[module]/[type]-[revision](-[classifier]).[ext]",
       .withChecksums = false, .withSignatures = false, .dropInfoAttributes = true});
  ASSERT_TRUE(cache);
  struct Case {
    std::shared_ptr<const IvyRepository> repo;
    core::Module module;
    std::string error;  // empty: the empty listing with the empty origin
  };
  // A revision inside an optional group is treated like a pattern with no revision: both succeed
  // with nothing listed. A missing variable or a refused value is an error instead, the same as
  // for a descriptor.
  const std::vector<Case> cases = {
      {*cache, mod("o", "m"), "Don't know how to list revisions of " + (*cache)->metadataPattern().string()},
      {IvyRepository::fromPattern(Pattern({Pattern::Const("r/"), Pattern::Opt({Pattern::Var("revision")})})), mod("o", "m"), ""},
      {IvyRepository::fromPattern(Pattern({Pattern::Const("r/"), Pattern::Var("module")})), mod("o", "m"), ""},
      {IvyRepository::fromPattern(Pattern({Pattern::Var("branch"), Pattern::Const("/"), Pattern::Var("revision")})), mod("o", "m"),
       "Variables not found: branch"},
      {localRepository(), mod("o", "m", {{"organisation", ".."}}), "organisation .. contains invalid '..'"},
  };
  for (const auto& c : cases) {
    CountingFetch fetch;
    auto listed = run(c.repo->fetchVersions(c.module, fetch.function()));
    if (c.error.empty()) {
      ASSERT_TRUE(listed) << listed.error();
      EXPECT_EQ(listed->versions, core::Versions::empty());
      EXPECT_EQ(listed->origin, "");
    } else {
      ASSERT_FALSE(listed);
      EXPECT_EQ(listed.error(), c.error);
    }
    EXPECT_TRUE(fetch.asked().empty());
  }
  // The listing pattern is what stands before [revision], with the optional scala and sbt groups
  // kept, so versions of a cross-built module are looked up in that module's own folder.
  auto local = localRepository();
  EXPECT_EQ(local->revisionListingPatternOpt()->string(),
            kRoot + "[organisation]/[module]/(scala_[scalaVersion]/)(sbt_[sbtVersion]/)");
  // A copy computes its own listing pattern; the metadata pattern wins over the pattern.
  auto moved = local->withPattern(Pattern({Pattern::Const("m/"), Pattern::Var("revision")}));
  EXPECT_EQ(moved->revisionListingPatternOpt(), Pattern({Pattern::Const("m/")}));
  auto described = moved->withMetadataPatternOpt(Pattern({Pattern::Const("d/"), Pattern::Var("module"), Pattern::Const("/"),
                                                          Pattern::Var("revision")}));
  EXPECT_EQ(described->revisionListingPatternOpt(),
            Pattern({Pattern::Const("d/"), Pattern::Var("module"), Pattern::Const("/")}));
}

// The listing pattern is returned by reference, and the test compares addresses, so an equal value
// computed twice would still fail. A new repository in each round makes the first access a fresh
// race.
TEST(IvyRepositoryTest, ListingPatternOnceUnderThreads) {
  for (int round = 0; round < 20; ++round) {
    auto repo = localRepository();
    std::vector<std::thread> threads;
    std::vector<const std::optional<Pattern>*> seen(8);
    // t is captured by value because the loop goes on while threads start. Each thread writes its
    // own slot of a vector that is already at full size, so the writes need no lock.
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = &repo->revisionListingPatternOpt(); });
    // The slots may be read only after the joins, which make the threads' writes visible here.
    for (auto& t : threads) t.join();
    for (const auto* s : seen) {
      EXPECT_EQ(s, seen[0]);
      ASSERT_TRUE(s->has_value());
      // Seven chunks: the root, organisation, slash, module, slash, and the scala and sbt groups.
      EXPECT_EQ((*s)->chunks().size(), 7u);
    }
  }
}

TEST(IvyRepositoryTest, ParseRecordAndCopies) {
  auto missing = IvyRepository::parse("${home}/[organisation]", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Property(ies) not found: home");
  // The pattern is resolved before the metadata pattern, so the report names a and says nothing of
  // b.
  auto both = IvyRepository::parse("${a}", {.metadataPattern = "${b}"});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error(), "Property(ies) not found: a");
  auto expanded = IvyRepository::parse("root/[defaultPattern]", {});
  ASSERT_TRUE(expanded);
  EXPECT_EQ((*expanded)->pattern(), Pattern::default_().addPrefix("root/"));
  // Without substitution, [defaultPattern] stays in the pattern as an ordinary variable.
  auto kept = IvyRepository::parse("root/[defaultPattern]", {.substituteDefault = false});
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)->pattern(), Pattern({Pattern::Const("root/"), Pattern::Var("defaultPattern")}));

  // Two separate objects built from the same values must be equal and hash alike. The comparison
  // is on what they hold, not on identity.
  auto a = localRepository(), b = localRepository();
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->hashCode(), b->hashCode());
  // Credentials take part in equality but must not show in the text form, which may end up in logs
  // or messages.
  auto secret = a->withAuthentication(core::Authentication::apply("user", "s3cr3t-pw"));
  EXPECT_FALSE(*secret == *a);
  EXPECT_EQ(secret->toString().find("s3cr3t-pw"), std::string::npos) << secret->toString();
  EXPECT_TRUE(a->toString().starts_with("IvyRepository(Pattern("));
  EXPECT_NE(*a->withPattern(Pattern()), *a);
  EXPECT_NE(*a->withMetadataPatternOpt(Pattern()), *a);
  // Nine elements have the indexes 0 to 8, so 9 is the first one past the end.
  EXPECT_EQ(IvyRepository::productArity(), 9);
  try {
    (void)a->productElement(9);
    FAIL();
  } catch (const util::record::IndexOutOfBounds& e) {
    EXPECT_STREQ(e.what(), "9");
  }

  // The password reaches neither an artifact's text nor an error.
  CountingFetch fetch;
  auto found = run(secret->find0(mod("o", "m"), Version("1"), fetch.function()));
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().find("s3cr3t-pw"), std::string::npos);
  ASSERT_EQ(fetch.asked().size(), 1u);
  // The artifact does carry the credentials, as the fetch needs them; only its text leaves the
  // password out.
  EXPECT_TRUE(fetch.asked()[0].authentication());
  EXPECT_EQ(fetch.asked()[0].toString().find("s3cr3t-pw"), std::string::npos);

  // The second argument sets the changing flag and the third asks for the "cache-errors" marker.
  // No signature is added here, though the repository has signatures on.
  auto marked = a->artifactFor("u", true, true);
  ASSERT_EQ(marked.extra().size(), 1u);
  EXPECT_EQ(marked.extra().at("cache-errors").url(), "");
  EXPECT_FALSE(marked.extra().at("cache-errors").changing());
  EXPECT_TRUE(marked.changing());
}

// Artifact listing.

core::Publication pub(const std::string& name, const std::string& type, const std::string& ext,
                      const std::string& classifier = "") {
  return core::Publication::apply(name, core::Type(type), core::Extension(ext), core::Classifier(classifier));
}

// Fills in what the listing rules look at, namely publications, configurations, packaging and
// version, and leaves the other fields empty so they cannot sway a result.
core::Project projectWith(core::Project::Publications publications, core::Project::Configurations configurations,
                          std::optional<core::Type> packaging = std::nullopt, std::string version = "1.0") {
  return core::Project(core::Project::Fields{
      .module = mod("com.acme", "lib"),
      .version0 = Version(version),
      .dependencies0 = {},
      .configurations = std::move(configurations),
      .parent0 = std::nullopt,
      .dependencyManagement0 = {},
      .properties = {},
      .profiles = {},
      .versions = std::nullopt,
      .snapshotVersioning = std::nullopt,
      .packagingOpt = std::move(packaging),
      .relocated = false,
      .actualVersionOpt0 = std::nullopt,
      .publications0 = std::move(publications),
      .info = core::Info::empty(),
      .overrides = core::Overrides::empty(),
      .variants = {},
      .variantPublications = {},
  });
}

core::Variant conf(const std::string& c) { return core::Variant::Configuration(Configuration(c)); }

// Module and version match those of projectWith. Leaving the publication empty leads to rule (e),
// the choice by configuration.
core::Dependency dep(const std::string& configuration, core::Publication publication = core::Publication::empty()) {
  return core::Dependency::apply(mod("com.acme", "lib"), version::VersionConstraint("1.0"),
                                 core::VariantSelector(core::VariantSelector::ConfigurationBased(Configuration(configuration))),
                                 core::MinimizedExclusions::zero(), publication, false, true);
}

// Flattens a list to "name|type|ext|classifier" so that a row can state its expected publications
// as text. Order and repeats are kept, so both are part of the check.
std::vector<std::string> names(const core::ArtifactList& list) {
  std::vector<std::string> out;
  for (const auto& [p, a] : list) out.push_back(p.name() + "|" + p.type().value() + "|" + p.ext().value() + "|" + p.classifier().value());
  return out;
}

// The letters mark the rules in order of precedence: (a) a given list of classifiers, (b) a
// publication name on the dependency, (c) its classifier, (d) its type, and (e) the configuration
// alone.
TEST(IvyRepositoryTest, ArtifactRules) {
  const auto jarC = pub("c", "jar", "jar");
  const auto srcR = pub("r", "src", "jar", "sources");
  const auto testT = pub("t", "jar", "jar", "tests");
  const auto bundleC = pub("b", "bundle", "jar");
  const auto star = pub("s", "jar", "jar");
  // jarC is entered under both compile and runtime, and the expected lists name it once, at its
  // first position. The configurations chain from test through runtime to compile.
  auto project = projectWith({{conf("compile"), jarC}, {conf("runtime"), srcR}, {conf("test"), testT},
                              {conf("compile"), bundleC}, {conf("*"), star}, {conf("runtime"), jarC}},
                             {{Configuration("compile"), {}}, {Configuration("runtime"), {Configuration("compile")}},
                              {Configuration("test"), {Configuration("runtime")}}});
  struct Case {
    std::string what;
    core::Dependency dependency;
    // A list that is present turns on rule (a) even when it holds nothing, and then nothing is
    // listed. Only nullopt lets the dependency's own publication and configuration decide.
    std::optional<std::vector<core::Classifier>> classifiers;
    std::optional<core::Type> packaging;
    std::vector<std::string> expected;
  };
  using Cls = std::vector<core::Classifier>;
  // Rule (a) ignores configurations: a compile dependency gets r from runtime. Rule (b) invents a
  // publication the project does not have, with extension jar for a bundle and otherwise the type
  // itself. Rule (c) ignores the type, so src still finds the jar t. Rule (d) looks at the
  // configuration as well, and lets type jar match a bundle when the packaging is bundle. Rule (e)
  // takes the configuration, those it extends and "*", so an undeclared one gets just s.
  const std::vector<Case> cases = {
      {"(a) empty list", dep("compile"), Cls{}, std::nullopt, {}},
      {"(a) sources only", dep("compile"), Cls{core::Classifier("sources")}, std::nullopt, {"r|src|jar|sources"}},
      {"(a) empty classifier", dep("test"), Cls{core::Classifier("")}, std::nullopt, {"c|jar|jar|", "b|bundle|jar|", "s|jar|jar|"}},
      {"(b) named, nothing else", dep("compile", pub("x", "", "")), std::nullopt, std::nullopt, {"x|jar|jar|"}},
      {"(b) bundle", dep("compile", pub("x", "bundle", "", "k")), std::nullopt, std::nullopt, {"x|bundle|jar|k"}},
      {"(b) other type", dep("compile", pub("x", "zip-thing", "")), std::nullopt, std::nullopt, {"x|zip-thing|zip-thing|"}},
      {"(c) classifier", dep("compile", pub("", "src", "", "tests")), std::nullopt, std::nullopt, {"t|jar|jar|tests"}},
      {"(d) type jar", dep("test", pub("", "jar", "")), std::nullopt, std::nullopt, {"c|jar|jar|", "t|jar|jar|tests", "s|jar|jar|"}},
      {"(d) jar on bundle packaging", dep("compile", pub("", "jar", "")), std::nullopt, core::Type("bundle"),
       {"c|jar|jar|", "b|bundle|jar|", "s|jar|jar|"}},
      {"(e) compile", dep("compile"), std::nullopt, std::nullopt, {"c|jar|jar|", "b|bundle|jar|", "s|jar|jar|"}},
      {"(e) test through runtime", dep("test"), std::nullopt, std::nullopt,
       {"c|jar|jar|", "r|src|jar|sources", "t|jar|jar|tests", "b|bundle|jar|", "s|jar|jar|"}},
      {"(e) undeclared", dep("other"), std::nullopt, std::nullopt, {"s|jar|jar|"}},
  };
  auto repo = localRepository();
  for (const auto& c : cases) {
    auto p = c.packaging ? project.withPackagingOpt(c.packaging) : project;
    EXPECT_EQ(names(repo->artifacts(c.dependency, p, c.classifiers)), c.expected) << c.what;
  }
  // With artifacts switched off the list is empty, even for a classifier that was asked for by
  // name.
  auto none = IvyRepository::apply(Pattern::default_(), std::nullopt, std::nullopt, true, true, false, false, std::nullopt);
  EXPECT_TRUE(none->artifacts(dep("compile"), project, Cls{core::Classifier("sources")}).empty());

  // An attribute-based selector gets the "*" entries only.
  auto attributeDep = dep("compile").withVariantSelector(core::VariantSelector(core::VariantSelector::AttributesBased::empty()));
  EXPECT_EQ(names(repo->artifacts(attributeDep, project, std::nullopt)), (std::vector<std::string>{"s|jar|jar|"}));

  // Gradle variants: (e) cannot handle them, (d) passes over them, (c) keeps a matching one.
  auto gradle = projectWith({{core::Variant::Attributes("v"), testT}}, {});
  EXPECT_THROW((void)repo->artifacts(dep("compile"), gradle, std::nullopt), IvyCannotHappen);
  EXPECT_TRUE(repo->artifacts(dep("compile", pub("", "jar", "")), gradle, std::nullopt).empty());
  EXPECT_EQ(repo->artifacts(dep("compile", pub("", "", "", "tests")), gradle, std::nullopt).size(), 1u);
}

// The project's version is 2.0-SNAPSHOT but its actual version is 2.0-20240101, so the test can
// tell which of them each result is drawn from.
TEST(IvyRepositoryTest, ArtifactLocationsAndFlags) {
  auto project = projectWith({{conf("*"), pub("lib", "jar", "jar")}, {conf("*"), pub("lib", "src", "jar", "sources")}},
                             {{Configuration("default"), {}}}, std::nullopt, "2.0-SNAPSHOT")
                     .withActualVersionOpt0(Version("2.0-20240101"));
  auto repo = localRepository();
  auto list = repo->artifacts(dep("default"), project, std::nullopt);
  ASSERT_EQ(list.size(), 2u);
  // The folder is named after the actual version, and the type takes an added s, so src gives
  // srcs.
  EXPECT_EQ(list[0].second.url(), kRoot + "com.acme/lib/2.0-20240101/jars/lib.jar");
  EXPECT_EQ(list[1].second.url(), kRoot + "com.acme/lib/2.0-20240101/srcs/lib-sources.jar");
  // Changing comes from 2.0-SNAPSHOT; the actual version has no SNAPSHOT ending and would give
  // false.
  EXPECT_TRUE(list[0].second.changing());
  EXPECT_EQ(list[0].second.checksumUrls().size(), 3u);
  EXPECT_TRUE(list[0].second.extra().contains("sig"));

  auto fixed = IvyRepository::apply(Pattern::default_().addPrefix(kRoot), std::nullopt, false, false, true, true, false, std::nullopt);
  auto plain = fixed->artifacts(dep("default"), project, std::nullopt);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_FALSE(plain[0].second.changing());
  EXPECT_TRUE(plain[0].second.checksumUrls().empty());
  // Turning checksums off affects the file itself. Its signature still has all three of its own.
  EXPECT_EQ(plain[0].second.extra().at("sig").checksumUrls().size(), 3u);

  // The classifier outside a group: unclassified publications have no location.
  auto classified = IvyRepository::fromPattern(
      Pattern({Pattern::Const("r/"), Pattern::Var("artifact"), Pattern::Const("-"), Pattern::Var("classifier")}));
  // A publication that lacks a variable the pattern requires is left out quietly, while one with a
  // refused value makes the listing throw.
  EXPECT_EQ(names(classified->artifacts(dep("default"), project, std::nullopt)),
            (std::vector<std::string>{"lib|src|jar|sources"}));
}

// A publication whose values would change the path its location names fails the dependency,
// with the module, the version and the refused value, instead of quietly going missing.
TEST(IvyRepositoryTest, RefusedArtifactValuesFailTheDependency) {
  const struct Case {
    const char* what;
    core::Publication publication;
    std::string refusal;
  } cases[] = {
      {"name climbing out", pub("../evil", "jar", "jar"), "artifact ../evil contains invalid '..'"},
      {"name with a dot-dot path", pub("x/../y", "jar", "jar"), "artifact x/../y contains invalid '..'"},
      {"classifier with a fragment", pub("lib", "jar", "jar", "x#y"), "classifier x#y contains invalid '#'"},
      {"extension with a query", pub("lib", "jar", "j?r"), "ext j?r contains invalid '?'"},
  };
  auto repo = localRepository();
  for (const auto& c : cases) {
    // The good publication lib comes first, which shows that a single refused value costs the
    // whole list and not just its own entry.
    auto project = projectWith({{conf("*"), pub("lib", "jar", "jar")}, {conf("*"), c.publication}},
                               {{Configuration("default"), {}}}, std::nullopt, "2.0");
    try {
      auto list = repo->artifacts(dep("default"), project, std::nullopt);
      // Reaching this line means nothing was thrown. The failure is recorded and the loop goes on,
      // so the remaining rows are still tried.
      ADD_FAILURE() << c.what << ": listed " << list.size() << " files";
    } catch (const core::DependencyError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot list the files of com.acme:lib:2.0: " + c.refusal) << c.what;
    }
  }
  // A name holding "/" alone stays inside the module's folder and is listed.
  auto nested = projectWith({{conf("*"), pub("sub/lib", "jar", "jar")}}, {{Configuration("default"), {}}}, std::nullopt, "2.0");
  auto list = repo->artifacts(dep("default"), nested, std::nullopt);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].second.url(), kRoot + "com.acme/lib/2.0/jars/sub/lib.jar");
}

}  // namespace
}  // namespace pelorand::ivy
