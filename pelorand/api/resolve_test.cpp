// The Resolve request: its record, its defaults, the starting state it builds, and runs over
// real file: repositories through a real cache, to a result or a typed error.
#include "pelorand/api/resolve.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "pelorand/error/conflict/unsatisfied_rule.h"
#include "pelorand/api/fetch.h"
#include "pelorand/api/front_door_test_support.h"
#include "pelorand/internal/repositories/pelorand_env.h"
#include "pelorand/os/child_process.h"
#include "pelorand/os/never_destroyed.h"
#include "pelorand/params/rule/strict.h"
#include "pelorand/api/raised.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/props/system_properties.h"
#include "pelorand/version/version_parse.h"
#include "testing/record_contract.h"

namespace pelorand {
namespace {

using resolution::Resolution;
using testing_support::dep;
using testing_support::deps;

// Renders each dependency as module and version constraint, such as "org:a:1.0", and keeps the
// order, so an expected list checks order as well as content. Exclusions and the optional flag are
// not in the text; tests that care about them check them on their own.
std::vector<std::string> coordsOf(const std::vector<core::Dependency>& ds) {
  std::vector<std::string> out;
  for (const auto& d : ds) out.push_back(d.module().repr() + ":" + d.versionConstraint().asString());
  return out;
}

// Both requests are built from one cache object, because a cache's logger takes part in equality
// by identity; a second cache at the same path could make them differ.
TEST(Resolve, RecordHasSeventeenFieldsInOrder) {
  testing_support::TempDir dir;
  auto cache = testing_support::cacheAt(dir.path() / "cache");
  auto a = Resolve::apply(cache);
  auto b = Resolve::apply(cache);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_EQ(a.productArity(), 17);
  // Counting from cache at 0, index 10 is preferConfFileDefaultRepositories, the one field here
  // whose default is true. The valid indexes end at 16, so the two probes below sit just past each
  // end.
  EXPECT_EQ(*a.productElement(10).get<bool>(), true);
  EXPECT_THROW((void)a.productElement(17), util::record::IndexOutOfBounds);
  EXPECT_THROW((void)a.productElement(-1), util::record::IndexOutOfBounds);

  const std::string text = a.toString();
  // The head covers fields 0 to 5, from the cache to the parameters. The repository in it is the
  // test environment's default, which Resolve::apply put there; the remaining eleven fields are
  // compared as one fixed tail.
  const std::string head = "Resolve(" + cache.toString() +
                           ", List(), List(MavenRepository(file:///nonexistent/pelorand-test-defaults, None, None, true, "
                           "false)), List(), List(), " +
                           params::ResolutionParams().toString() + ", ";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(head.size()), "None, None, None, List(), true, None, List(), List(), List(), None, Sync)");

  auto changed = a.withDependencies({dep("org:a:1.0")});
  EXPECT_NE(changed, a);
  // Setting the dependencies back to an empty list must restore equality: a request compares by
  // its field values, not by the steps that built it.
  EXPECT_EQ(changed.withDependencies({}), a);
  EXPECT_NE(a.withGradleModuleSupport(true).hashCode(), a.hashCode());

  // The hash: 17 plus the name's hash, then 37 times it plus each field's, times 37 at the
  // end. Empty sequences hash 1, unset options and hooks 0, the true flag 1231.
  auto chain = [](std::initializer_list<std::int32_t> fields) {
    // The arithmetic is done in unsigned 32-bit numbers so that overflow wraps around; the same
    // sums in signed integers would be undefined behaviour. Only the final value is turned back
    // into a signed one.
    std::uint32_t h = 17u + static_cast<std::uint32_t>(util::hashing::ofString("Resolve"));
    for (std::int32_t f : fields) h = h * 37u + static_cast<std::uint32_t>(f);
    return static_cast<std::int32_t>(h * 37u);
  };
  // The default repository is dropped so that its field hashes to 1 like the other empty lists,
  // which keeps a repository's own hash out of the expected chain.
  const auto bare = a.withRepositories({});
  const std::int32_t sync = util::hashing::ofString("Sync");
  EXPECT_EQ(bare.hashCode(), chain({cache.hashCode(), 1, 1, 1, 1, params::ResolutionParams().hashCode(), 0, 0, 0, 1, 1231,
                                    0, 1, 1, 1, 0, sync}));
  // A support flag set to false must hash to 1237 while an unset one hashes to 0, so "off" and
  // "not chosen" stay distinct values of the field.
  EXPECT_EQ(bare.withGradleModuleSupport(false).hashCode(),
            chain({cache.hashCode(), 1, 1, 1, 1, params::ResolutionParams().hashCode(), 0, 0, 0, 1, 1231, 0, 1, 1, 1, 1237,
                   sync}));
}

// A Maven repository is shown by its root; another kind falls back to its text form, so an
// unexpected type appears as a readable mismatch and not as a null dereference.
std::vector<std::string> rootsOf(const std::vector<RepositoryPtr>& repos) {
  std::vector<std::string> out;
  for (const auto& r : repos) {
    auto maven = std::dynamic_pointer_cast<const maven::MavenRepository>(r);
    out.push_back(maven ? maven->root() : r->toString());
  }
  return out;
}

std::vector<std::string> textsOf(const std::vector<MirrorPtr>& mirrors) {
  std::vector<std::string> out;
  for (const auto& m : mirrors) out.push_back(m->toString());
  return out;
}

TEST(Resolve, DefaultsComeFromTheEnvironmentOnceAndStay) {
  testing_support::TempDir dir;
  auto cache = testing_support::cacheAt(dir.path() / "cache");
  auto first = Resolve::apply(cache);
  ::setenv("PELORAND_REPOSITORIES", "file:///nowhere", 1);
  // The variable names another repository at this point, so a second reading of the environment
  // would show up in this request. It is put back before the checks.
  auto second = Resolve::apply(cache);
  ::setenv("PELORAND_REPOSITORIES", testing_support::kDefaultRepository, 1);
  EXPECT_EQ(rootsOf(first.repositories()), std::vector<std::string>{testing_support::kDefaultRepository});
  EXPECT_TRUE(first.mirrors().empty());
  ASSERT_EQ(second.repositories().size(), 1u);
  // Comparing the raw pointers is stricter than comparing roots: it shows that both requests share
  // one repository object, so the default was not computed again to an equal value.
  EXPECT_EQ(first.repositories()[0].get(), second.repositories()[0].get());
}

// The defaults of a process whose settings name repositories, a mirror file and a store
// with mirrors; run in a child by Resolve.DefaultsOfAFreshProcess.
TEST(ResolveChild, DefaultsFromMirrorFilesAndTheStore) {
  // The defaults are fixed once per process, and in an ordinary run another test may already have
  // computed them. The test therefore runs only in a child that expectChildPasses marks with this
  // variable.
  if (std::getenv(testing_support::kChildSettings) == nullptr) GTEST_SKIP() << "run by Resolve.DefaultsOfAFreshProcess";
  testing_support::TempDir dir;
  auto request = Resolve::apply(testing_support::cacheAt(dir.path() / "cache"));
  // The setting is one text with the entries parted by "|", and they come out in the order
  // written.
  EXPECT_EQ(rootsOf(request.repositories()), (std::vector<std::string>{"file:///r/a", "file:///r/b", "file:///r/c"}));
  EXPECT_EQ(textsOf(request.mirrors()), (std::vector<std::string>{"MavenMirror(List(file:///r/a), file:///file-mirror)",
                                                                   "TreeMirror(List(file:///r), file:///store-tree)"}));
  // The file's Maven mirror takes a; the store's tree mirror what else lies under /r.
  EXPECT_EQ(rootsOf(request.finalRepositories().unsafeRun(testing_support::runner())),
            (std::vector<std::string>{"file:///file-mirror", "file:///store-tree/b", "file:///store-tree/c"}));
  // Building from the same cache once more gives an equal request, so reading the final
  // repositories did not disturb the defaults.
  EXPECT_EQ(Resolve::apply(request.cache()), request);
}

// Folder and file settings set to the empty text count as unset: the mirror file of the
// per-user configuration folder applies, not one in the working folder; run in a child by
// Resolve.EmptyFolderSettingsLeaveTheDefaults.
TEST(ResolveChild, EmptyFolderSettingsLeaveTheDefaults) {
  // The work folder arrives in a variable of its own, because the child has to enter it before the
  // defaults are first computed.
  const char* work = std::getenv("PELORAND_TEST_CHILD_WORK");
  if (std::getenv(testing_support::kChildSettings) == nullptr || work == nullptr)
    GTEST_SKIP() << "run by Resolve.EmptyFolderSettingsLeaveTheDefaults";
  // The folder entered here holds its own mirror.properties. If an empty folder setting were used
  // as a path, it would resolve relative to this folder and that file would be picked up. The
  // working directory belongs to the whole process, another reason to run in a child.
  std::filesystem::current_path(work);
  testing_support::TempDir dir;
  auto request = Resolve::apply(testing_support::cacheAt(dir.path() / "cache"));
  EXPECT_EQ(textsOf(request.mirrors()), std::vector<std::string>{"MavenMirror(List(file:///r/a), file:///user-mirror)"});
}

// A default whose computation throws is computed again on the next call; run in a child by
// Resolve.AFailedDefaultIsTriedAgain.
TEST(ResolveChild, AFailedDefaultIsTriedAgain) {
  if (std::getenv(testing_support::kChildSettings) == nullptr)
    GTEST_SKIP() << "run by Resolve.AFailedDefaultIsTriedAgain";
  testing_support::TempDir dir;
  auto cache = testing_support::cacheAt(dir.path() / "cache");
  // The parent wrote a store whose "default" is a plain text where the next one has a list, so the
  // first computation throws and no default is kept.
  EXPECT_THROW((void)Resolve::apply(cache), internal::PelorandEnvError);
  // The stream is a temporary, destroyed at the end of this statement, so the new content is
  // flushed and closed before the next call reads the store. The file is replaced in place, under
  // the same setting.
  std::ofstream(std::getenv("BRONDEL_CONFIG")) << R"({"repositories":{"default":["file:///from-store"]}})";
  EXPECT_EQ(rootsOf(Resolve::apply(cache).repositories()), std::vector<std::string>{"file:///from-store"});
}

// Runs one child test with the given settings and expects it to run and pass.
void expectChildPasses(const std::string& test, const std::map<std::string, std::string>& settings,
                       const testing_support::TempDir& dir) {
  os::ChildSpec spec;
  // On Linux /proc/self/exe links to the running program, so the child is this same test binary,
  // and the filter narrows it to a single test.
  spec.command = {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test};
  os::EnvVars env = os::processEnvironment();
  // These settings are removed so that whatever the caller's shell holds cannot change the child's
  // defaults. A test that needs one passes it in settings, which is applied further down.
  for (const char* name : {"PELORAND_MIRRORS", "PELORAND_EXTRA_MIRRORS", "PELORAND_REPOSITORIES"}) env.erase(name);
  env[testing_support::kChildSettings] = "1";
  env["PELORAND_CACHE"] = (dir.path() / "cache").string();
  env["PELORAND_CONFIG_DIR"] = (dir.path() / "config").string();
  // Replaces any inherited ThreadSanitizer options. Threads still alive at exit would otherwise be
  // reported as leaks and give the child a failing exit code although its test passed.
  env["TSAN_OPTIONS"] = "report_thread_leaks=0";
  // The test's own settings are applied last so that they win over the values above;
  // EmptyFolderSettingsLeaveTheDefaults relies on this to blank PELORAND_CONFIG_DIR.
  for (const auto& [k, v] : settings) env[k] = v;
  spec.environment = env;
  spec.out = os::Stdio::toFile(dir.path() / "child.out");
  // Waiting here also keeps the order right: the output file is complete before it is read, and
  // the caller's temporary folder is still there while the child uses it.
  EXPECT_EQ(os::ChildProcess::start(spec).waitFor(), 0) << test;
  // Ran, not skipped.
  std::ifstream out(dir.path() / "child.out");
  // The extra parentheses around the first iterator are needed; without them the line would
  // declare a function named text and not a string.
  const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  // An exit code of 0 is not enough, since a skipped test, or a filter that matches no test, also
  // ends with 0. GoogleTest prints "1 test." in the singular only when exactly one passed.
  EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
}

TEST(Resolve, AFailedDefaultIsTriedAgain) {
  testing_support::TempDir dir;
  // The child overwrites this very file with a usable store halfway through its test, so the path
  // must be writable and must not be shared with another test.
  const auto store = dir.write("brondel.json", R"({"repositories":{"default":"central"}})");
  expectChildPasses("ResolveChild.AFailedDefaultIsTriedAgain", {{"BRONDEL_CONFIG", store.string()}}, dir);
}

// The front door's own cache reads the store's credentials, so a store that does not parse
// fails setting that cache up; run in a child by Resolve.TheDefaultCacheReadsTheStore.
TEST(ResolveChild, TheDefaultCacheReadsTheStore) {
  if (std::getenv(testing_support::kChildSettings) == nullptr)
    GTEST_SKIP() << "run by Resolve.TheDefaultCacheReadsTheStore";
  try {
    (void)Resolve::apply();
    // Reached only when the call returns normally. The failure is recorded without an exception,
    // so the handler below does not see it.
    ADD_FAILURE() << "a store that does not parse was not read";
  } catch (const std::runtime_error& e) {
    // rfind with position 0 can match only at the start, so this is a prefix test. The parser's
    // own detail after the prefix is left open, and the whole message is printed on a mismatch.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot set up the artifact cache: Error parsing config DB", 0), 0u) << e.what();
  }
}

TEST(Resolve, TheDefaultCacheReadsTheStore) {
  testing_support::TempDir dir;
  // A lone opening brace is incomplete JSON. It matters here because the child calls
  // Resolve::apply without a cache; the other child tests pass a cache of their own and skip that
  // setup.
  const auto store = dir.write("brondel.json", "{");
  expectChildPasses("ResolveChild.TheDefaultCacheReadsTheStore", {{"BRONDEL_CONFIG", store.string()}}, dir);
}

TEST(Resolve, DefaultsOfAFreshProcess) {
  testing_support::TempDir dir;
  dir.write("config/mirror.properties", "m.from=file:///r/a/\nm.to=file:///file-mirror\nm.type=maven\n");
  const auto store = dir.write("brondel.json", R"({"repositories":{"mirrors":["tree:file:///store-tree=file:///r"]}})");
  expectChildPasses("ResolveChild.DefaultsFromMirrorFilesAndTheStore",
                    {{"PELORAND_REPOSITORIES", "file:///r/a|file:///r/b|file:///r/c"}, {"BRONDEL_CONFIG", store.string()}},
                    dir);
}

TEST(Resolve, EmptyFolderSettingsLeaveTheDefaults) {
  testing_support::TempDir dir;
  // Both mirror files rewrite the same source to different targets, so the target seen in the
  // child tells which folder was read: user-mirror for the per-user folder, working-folder for the
  // current one.
  dir.write("xdg-config/pelorand/mirror.properties", "m.from=file:///r/a/\nm.to=file:///user-mirror\nm.type=maven\n");
  dir.write("work/mirror.properties", "m.from=file:///r/a/\nm.to=file:///working-folder\nm.type=maven\n");
  // PELORAND_CONFIG_DIR is passed as empty text to override the folder that expectChildPasses
  // sets. BRONDEL_CONFIG names a file that is not created, so no mirror comes from a store, and
  // XDG_CONFIG_HOME moves the per-user folder into the temporary one.
  expectChildPasses("ResolveChild.EmptyFolderSettingsLeaveTheDefaults",
                    {{"PELORAND_REPOSITORIES", "file:///r/a"},
                     {"PELORAND_CONFIG_DIR", ""},
                     {"PELORAND_MIRRORS", ""},
                     {"PELORAND_EXTRA_MIRRORS", ""},
                     {"BRONDEL_CONFIG", (dir.path() / "none.json").string()},
                     {"XDG_CONFIG_HOME", (dir.path() / "xdg-config").string()},
                     {"PELORAND_TEST_CHILD_WORK", (dir.path() / "work").string()}},
                    dir);
}

TEST(Resolve, FinalRepositoriesApplyTheFirstMatchingMirror) {
  testing_support::TempDir dir;
  auto request = Resolve::apply(testing_support::cacheAt(dir.path() / "cache"));
  auto a = maven::MavenRepository::apply("file:///a");
  auto b = maven::MavenRepository::apply("file:///b");
  auto roots = rootsOf;
  auto& pool = testing_support::runner();
  struct Case {
    std::vector<MirrorPtr> mirrors;
    std::vector<RepositoryPtr> repositories;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{}, {a, b}, {"file:///a", "file:///b"}},
      {{}, {}, {}},
      {{std::make_shared<params::MavenMirror>(std::vector<std::string>{"file:///a"}, "file:///m1"),
        std::make_shared<params::MavenMirror>(std::vector<std::string>{"file:///a"}, "file:///m2")},
       {b, a},
       {"file:///b", "file:///m1"}},
  };
  for (const auto& c : cases) {
    auto r = request.withMirrors(c.mirrors).withRepositories(c.repositories);
    EXPECT_EQ(roots(r.finalRepositories().unsafeRun(pool)), c.expected);
  }
  // The support setting of the request reaches a Maven repository as its checkModule flag, and it
  // is applied while the final repositories are computed, not when the setting is made.
  auto gradle = request.withRepositories({a}).withGradleModuleSupport(true).finalRepositories().unsafeRun(pool);
  EXPECT_TRUE(std::dynamic_pointer_cast<const maven::MavenRepository>(gradle.at(0))->checkModule());
}

TEST(Resolve, MirrorFilesComeFirstAndStoreMirrorsLast) {
  testing_support::TempDir dir;
  auto& pool = testing_support::runner();
  const auto file = dir.write("mirror.properties", "f.from=file:///a\nf.to=file:///from-file\nf.type=maven\n");
  const auto store = dir.write("store.json", R"({"repositories":{"mirrors":["file:///from-store=file:///a;file:///b"]}})");
  auto own = std::make_shared<params::MavenMirror>(std::vector<std::string>{"file:///a"}, "file:///from-request");
  // The fields are copied and edited directly because the configuration files have no "with"
  // method on the request. The copy is reused near the end to build a second request with one
  // field changed.
  Resolve::Fields fields = Resolve::apply(testing_support::cacheAt(dir.path() / "cache")).fields();
  fields.repositories = {maven::MavenRepository::apply("file:///a"), maven::MavenRepository::apply("file:///b"),
                         maven::MavenRepository::apply("file:///c")};
  // The second argument tells whether the file may be absent: with false a missing file fails the
  // run, with true it is skipped, as the last part of this test shows.
  fields.mirrorConfFiles = {internal::MirrorConfFile(file.string(), false)};
  fields.mirrors = {own};
  fields.confFiles = {store};
  const Resolve request(fields);
  EXPECT_EQ(textsOf(request.allMirrors0()),
            (std::vector<std::string>{"MavenMirror(List(file:///a), file:///from-file)",
                                      "MavenMirror(List(file:///a), file:///from-request)",
                                      "MavenMirror(List(file:///a, file:///b), file:///from-store)"}));
  // All three mirrors match a, so the mirror file's, being first, takes it. Only the store's
  // mirror matches b, and nothing matches c, which passes through unchanged.
  EXPECT_EQ(rootsOf(request.finalRepositories().unsafeRun(pool)),
            (std::vector<std::string>{"file:///from-file", "file:///from-store", "file:///c"}));

  // Files are read when the task runs, not when it is built; a required file that has gone
  // fails the run.
  auto task = request.finalRepositories();
  // The task already exists when the file is deleted. Had building it read the file, the run below
  // would succeed with the old mirror.
  std::filesystem::remove(file);
  EXPECT_THROW((void)task.unsafeRun(pool), internal::MirrorFileFailure);
  // With the file now optional its mirror simply drops out, so a falls to the next match, the
  // request's own mirror, while b and c come out as before.
  fields.mirrorConfFiles = {internal::MirrorConfFile(file.string(), true)};
  EXPECT_EQ(rootsOf(Resolve(fields).finalRepositories().unsafeRun(pool)),
            (std::vector<std::string>{"file:///from-request", "file:///from-store", "file:///c"}));
}

TEST(Resolve, GlobalExclusionsDropRootsAndJoinTheirOwn) {
  testing_support::TempDir dir;
  auto request = Resolve::apply(testing_support::cacheAt(dir.path() / "cache"));
  using Pairs = std::set<std::pair<core::Organization, core::ModuleName>>;
  auto pair = [](const char* o, const char* n) { return std::pair(core::Organization(o), core::ModuleName(n)); };
  struct Case {
    Pairs exclusions;
    std::vector<std::string> kept;
  };
  // A "*" matches any organization or any name: org with "*" drops both org roots, "*" with c
  // drops only net:c, and "*" on both sides leaves no root at all.
  const std::vector<Case> cases = {
      {{}, {"org:a:1", "org:b:1", "net:c:1"}},
      {{pair("org", "a")}, {"org:b:1", "net:c:1"}},
      {{pair("org", "*")}, {"net:c:1"}},
      {{pair("*", "c")}, {"org:a:1", "org:b:1"}},
      {{pair("*", "*")}, {}},
  };
  // This root brings an exclusion of its own, which shows whether the global ones are joined to it
  // or replace it.
  auto own = dep("net:c:1").withMinimizedExclusions(core::MinimizedExclusions::apply({pair("x", "y")}));
  for (const auto& c : cases) {
    auto params = params::ResolutionParams({.exclusions = c.exclusions});
    auto r = request.withDependencies({dep("org:a:1"), dep("org:b:1"), own}).withResolutionParams(params);
    auto finals = r.finalDependencies();
    EXPECT_EQ(coordsOf(finals), c.kept);
    // A dependency's exclusions answer true for a module they let through, so false means
    // excluded. Each surviving root must exclude every global pair, wildcards included. When no
    // root is kept the loop has nothing to check, and the list comparison above carries the case.
    for (const auto& d : finals) {
      for (const auto& [o, n] : c.exclusions) {
        EXPECT_FALSE(d.minimizedExclusions().apply(o, n)) << d.module().repr() << " should exclude " << o.value();
      }
      // Only net:c started with the exclusion of x:y, so only there can the test see that joining
      // the global pairs kept it.
      if (d.module().name().value() == "c") {
        EXPECT_FALSE(d.minimizedExclusions().apply(core::Organization("x"), core::ModuleName("y")));
      }
    }
  }
}

// Gathers the forced versions as sorted texts in a set, so the expected values can be written in
// any order and do not depend on how the map orders its modules.
std::set<std::string> forcedModules(const Resolution& r) {
  std::set<std::string> out;
  for (const auto& [m, v] : r.forceVersions0()) out.insert(m.repr() + ":" + v.asString());
  return out;
}

TEST(Resolve, InitialResolutionFromParameters) {
  using P = params::ResolutionParams::Fields;
  auto scala = [](const char* v) { return std::optional(version::VersionConstraint::apply(v)); };
  struct Case {
    const char* name;
    P fields;
    std::set<std::string> forced;
  };
  const auto lib = core::Module::apply(core::Organization("org.scala-lang"), core::ModuleName("scala-library"));
  // A 2.13 version forces four modules, under org.typelevel when that flag is set, and a 3.x
  // version forces two with the _3 suffix. In "user-forced loses" the caller's 2.12.0 for
  // scala-library gives way to 2.13.1. With forcing switched off, the version alone forces
  // nothing.
  const std::vector<Case> cases = {
      {"defaults", P{}, {}},
      {"typelevel 2.13",
       P{.scalaVersionOpt0 = scala("2.13.12"), .typelevel = true},
       {"org.typelevel:scala-library:2.13.12", "org.typelevel:scala-compiler:2.13.12",
        "org.typelevel:scala-reflect:2.13.12", "org.typelevel:scalap:2.13.12"}},
      {"scala 3", P{.scalaVersionOpt0 = scala("3.3.1")},
       {"org.scala-lang:scala3-library_3:3.3.1", "org.scala-lang:scala3-compiler_3:3.3.1"}},
      {"user-forced loses",
       P{.forceVersion0 = {{lib, version::VersionConstraint::apply("2.12.0")}}, .scalaVersionOpt0 = scala("2.13.1")},
       {"org.scala-lang:scala-library:2.13.1", "org.scala-lang:scala-compiler:2.13.1",
        "org.scala-lang:scala-reflect:2.13.1", "org.scala-lang:scalap:2.13.1"}},
      {"not forced", P{.scalaVersionOpt0 = scala("2.13.1"), .forceScalaVersionOpt = false}, {}},
  };
  for (const auto& c : cases) {
    // Null stands for "no dependency mapping" and nullopt for "start from a new state". The root
    // check below makes sure the forced versions do not alter the roots themselves.
    auto r = Resolve::initialResolution({dep("org:a:1")}, params::ResolutionParams(c.fields), std::nullopt, nullptr, {});
    EXPECT_EQ(forcedModules(r), c.forced) << c.name;
    EXPECT_EQ(coordsOf(r.rootDependencies()), std::vector<std::string>{"org:a:1"}) << c.name;
  }

  auto defaults = Resolve::initialResolution({}, params::ResolutionParams(), std::nullopt, nullptr, {});
  ASSERT_TRUE(defaults.filter());
  // The default filter rejects an optional dependency and lets a plain one through;
  // keepOptionalDependencies, tried below, must let the optional one through as well.
  EXPECT_FALSE((*defaults.filter())(dep("org:a:1").withOptional(true)));
  EXPECT_TRUE((*defaults.filter())(dep("org:a:1")));
  EXPECT_FALSE(defaults.reconciliation0());
  EXPECT_FALSE(defaults.mapDependencies());
  // With no profiles named the activations are unset, which differs from an empty map.
  EXPECT_FALSE(defaults.userActivations().has_value());
  EXPECT_EQ(defaults.defaultConfiguration().value(), "default(runtime)");

  auto keep = Resolve::initialResolution({}, params::ResolutionParams({.keepOptionalDependencies = true}), std::nullopt,
                                         nullptr, {});
  EXPECT_TRUE((*keep.filter())(dep("org:a:1").withOptional(true)));

  auto profiles =
      Resolve::initialResolution({}, params::ResolutionParams({.profiles = {"a", "!b"}}), std::nullopt, nullptr, {});
  // A leading "!" switches a profile off and is not part of its name, so "!b" becomes b mapped to
  // false.
  EXPECT_EQ(profiles.userActivations(), (std::map<std::string, bool>{{"a", true}, {"b", false}}));

  // The properties are set by hand so that the expected values do not depend on the machine. They
  // are shared by the process, so the reset further down has to come after the last state that
  // reads them.
  util::SystemProperties::set("os.name", "Linux");
  util::SystemProperties::set("java.version", "17.0.2");
  auto system = Resolve::initialResolution({}, params::ResolutionParams(), std::nullopt, nullptr, {});
  EXPECT_NE(system.osInfo(), core::Activation::Os::empty());
  EXPECT_EQ(system.jdkVersion0(), version::VersionParse::version("17.0.2"));
  // Both properties are still set here, so the empty results come from the two parameters and not
  // from a lack of system values.
  auto noSystem = Resolve::initialResolution(
      {}, params::ResolutionParams({.useSystemOsInfo = false, .useSystemJdkVersion = false}), std::nullopt, nullptr, {});
  EXPECT_EQ(noSystem.osInfo(), core::Activation::Os::empty());
  EXPECT_FALSE(noSystem.jdkVersion0().has_value());
  // A java.version text of this shape must not make building the state throw; an exception here
  // would fail the test.
  util::SystemProperties::set("java.version", "not a version at all !");
  auto bad = Resolve::initialResolution({}, params::ResolutionParams(), std::nullopt, nullptr, {});
  util::SystemProperties::reset();
  (void)bad;

  auto own = std::make_shared<const std::function<core::Dependency(const core::Dependency&)>>(
      [](const core::Dependency& d) { return d; });
  auto mapped = Resolve::initialResolution({}, params::ResolutionParams(), std::nullopt, own, {});
  // Compares the shared pointers: the state must hold the caller's function object itself, since
  // function fields compare by identity and a wrapped copy would count as a different one.
  EXPECT_EQ(mapped.mapDependencies(), own);
}

class ResolveRun : public ::testing::Test {
 protected:
  // Members are built in declaration order, and the repository and the cache both live under this
  // folder, so it has to stay first.
  testing_support::TempDir dir;
  testing_support::FileRepo repo{dir};
  std::shared_ptr<testing_support::CountingLogger> logger = std::make_shared<testing_support::CountingLogger>();
  Resolve request() const {
    // Each call opens a cache at the same path with the same logger. Counts therefore add up over
    // all runs of one test, and files fetched by an earlier run may already be in the cache.
    auto cache = testing_support::cacheAt(dir.path() / "cache").withLogger(logger);
    // Replaces the default repositories, so a run can find only what the test published.
    return Resolve::apply(cache).withRepositories({repo.repository()});
  }
};

TEST_F(ResolveRun, ResolvesToTheResolution) {
  repo.publish("org:a:1.0", deps({"org:b:1.0"}));
  repo.publish("org:b:1.0");
  auto result = request().withDependencies({dep("org:a:1.0")}).either(testing_support::runner());
  ASSERT_TRUE(result.has_value()) << result.error()->message();
  EXPECT_EQ(coordsOf(result->orderedDependencies()), (std::vector<std::string>{"org:a:1.0", "org:b:1.0"}));
  // One run opens and closes the logger's bracket once. These checks stand before the second run
  // below, which would raise both counts.
  EXPECT_EQ(logger->inits.load(), 1);
  EXPECT_EQ(logger->stops.load(), 1);

  auto withRules =
      request().withDependencies({dep("org:a:1.0")}).ioWithConflicts().unsafeRun(testing_support::runner());
  EXPECT_TRUE(withRules.second.empty());
}

TEST_F(ResolveRun, OneMissingModuleIsOneCantDownloadModule) {
  // The missing module is a dependency of a, not a root, so the failure has to come from a later
  // lookup after a itself was found.
  repo.publish("org:a:1.0", deps({"org:missing:2.0"}));
  auto result = request().withDependencies({dep("org:a:1.0")}).either(testing_support::runner());
  ASSERT_FALSE(result.has_value());
  // A single defect is returned as itself and not wrapped in a Several, so the cast goes straight
  // to the specific kind.
  auto cant = std::dynamic_pointer_cast<const error::ResolutionError::CantDownloadModule>(result.error());
  ASSERT_TRUE(cant) << result.error()->toString();
  EXPECT_EQ(cant->module().repr(), "org:missing");
  EXPECT_EQ(result.error()->message().substr(0, 31), "Error downloading org:missing:2");
}

TEST_F(ResolveRun, IterationLimitComesFirstInSeveral) {
  repo.publish("org:a:1.0", deps({"org:b:1.0"}));
  repo.publish("org:b:1.0", deps({"org:c:1.0"}));
  repo.publish("org:c:1.0");
  // The chain from a over b to c is too long for two iterations, while the lookup of the missing
  // root has already failed by then, so the finished state has both defects.
  auto params = params::ResolutionParams({.maxIterations = 2});
  auto result = request()
                    .withDependencies({dep("org:a:1.0"), dep("org:missing:1.0")})
                    .withResolutionParams(params)
                    .either(testing_support::runner());
  ASSERT_FALSE(result.has_value());
  auto several = std::dynamic_pointer_cast<const error::ResolutionError::Several>(result.error());
  ASSERT_TRUE(several) << result.error()->toString();
  EXPECT_TRUE(std::dynamic_pointer_cast<const error::ResolutionError::MaximumIterationReached>(several->head()));
  // Several keeps its first error in head and the others in tail, so two defects leave exactly one
  // in the tail.
  ASSERT_EQ(several->tail().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<const error::ResolutionError::CantDownloadModule>(several->tail()[0]));
  EXPECT_EQ(result.error()->message().substr(0, 37), "Maximum number of iterations reached\n");
}

TEST_F(ResolveRun, AFetchThatThrowsIsThrownAfterTheLoggerStops) {
  repo.publish("org:a:1.0");
  auto broken = std::make_shared<const std::function<resolution::BatchFetch(const resolution::BatchFetch&)>>(
      [](const resolution::BatchFetch&) -> resolution::BatchFetch {
        // The transform ignores the fetch it is given and answers with a task that fails, so the
        // error arises while the engine runs, inside the logger's bracket, and not while the
        // request is being set up.
        return [](const std::vector<resolution::ProjectKey>&) {
          return util::Task<std::vector<resolution::FetchResult>>::fail(std::runtime_error("fetch broke"));
        };
      });
  auto r = request().withDependencies({dep("org:a:1.0")}).withTransformFetcherOpt(broken);
  // A runtime_error is not a ResolutionError, so it leaves either as an exception and not as the
  // error side of its result.
  EXPECT_THROW((void)r.either(testing_support::runner()), std::runtime_error);
  EXPECT_EQ(logger->inits.load(), 1);
  // The stop must be counted even though the run failed; a bracket that closed only on success
  // would leave this at 0.
  EXPECT_EQ(logger->stops.load(), 1);
}

TEST_F(ResolveRun, AWarnedRuleThatFailsIsThrown) {
  // b wants c 2.0 while a takes c 1.0: the strict rule sees an eviction.
  repo.publish("org:a:1.0", deps({"org:c:1.0"}));
  repo.publish("org:b:1.0", deps({"org:c:2.0"}));
  repo.publish("org:c:1.0");
  repo.publish("org:c:2.0");
  std::shared_ptr<const error::conflict::Rule> strict =
      std::make_shared<params::rule::Strict>(params::rule::Strict::Fields{.includeByDefault = true});
  // With Warn the violation is not repaired. The run itself succeeds, with c at 2.0 in place of
  // the 1.0 that a asked for, and the broken rule is reported only afterwards.
  auto params = params::ResolutionParams({.rules = {{strict, error::conflict::RuleResolution::Warn()}}});
  auto r = request().withDependencies({dep("org:a:1.0"), dep("org:b:1.0")}).withResolutionParams(params);
  try {
    (void)r.either(testing_support::runner());
    // FAIL leaves the test at once, so it marks a call that returned normally, whichever side its
    // result holds.
    FAIL() << "the broken rule should be thrown";
  } catch (const Raised& raised) {
    // The violation is no ResolutionError and cannot be the error side of the result. It travels
    // inside a Raised, whose error() gives back the typed object.
    EXPECT_TRUE(std::dynamic_pointer_cast<const error::conflict::UnsatisfiedRule>(raised.error()));
  }
}

// The kind names of an error: itself, or the members of a Several in order.
std::vector<std::string> kindsOf(const ResolveErrorPtr& error) {
  // Flattens one level, head first and then the tail, so a single error and a Several can be
  // compared with the same kind of list.
  std::vector<std::string> out;
  if (auto several = std::dynamic_pointer_cast<const error::ResolutionError::Several>(error)) {
    out.emplace_back(several->head()->typeName());
    for (const auto& e : several->tail()) out.emplace_back(e->typeName());
  } else {
    out.emplace_back(error->typeName());
  }
  return out;
}

TEST_F(ResolveRun, ErrorsComeInTheOrderLimitLookupsConflicts) {
  repo.publish("org:a:1.0", deps({"org:b:1.0"}));
  repo.publish("org:b:1.0", deps({"org:c:1.0"}));
  repo.publish("org:c:1.0");
  repo.publish("org:x:1.0");
  repo.publish("org:x:2.0");
  const std::string limit = "pelorand.error.ResolutionError$MaximumIterationReached";
  const std::string lookup = "pelorand.error.ResolutionError$CantDownloadModule";
  const std::string conflict = "pelorand.error.ResolutionError$ConflictingDependencies";
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    std::int32_t maxIterations;
    std::vector<std::string> kinds;
  };
  // The roots are placed so that their order cannot explain the result: in the second case the two
  // x versions stand around the missing module, yet the lookup is reported before the conflict. In
  // the third, a limit of 2 also cuts off the chain from a to c.
  const std::vector<Case> cases = {
      {"conflict alone", {"org:x:[1.0]", "org:x:[2.0]"}, 200, {conflict}},
      {"lookup and conflict", {"org:x:[2.0]", "org:missing:1.0", "org:x:[1.0]"}, 200, {lookup, conflict}},
      {"all three", {"org:x:[2.0]", "org:a:1.0", "org:missing:1.0", "org:x:[1.0]"}, 2, {limit, lookup, conflict}},
  };
  for (const auto& c : cases) {
    std::vector<core::Dependency> roots;
    for (const auto& r : c.roots) roots.push_back(dep(r));
    auto result = request()
                      .withDependencies(roots)
                      .withResolutionParams(params::ResolutionParams({.maxIterations = c.maxIterations}))
                      .either(testing_support::runner());
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(kindsOf(result.error()), c.kinds) << c.name << ": " << result.error()->message();
    // The validation of the state that failed gives the same list.
    std::vector<std::string> again;
    // An error carries the resolution it was found in, so validating that state again must list
    // the same defects in the same order.
    for (const auto& e : Resolve::validate(result.error()->resolution())) again.emplace_back(e->typeName());
    EXPECT_EQ(again, c.kinds) << c.name;
  }
}

// A rule that wants org:c at 2.0 and repairs a resolution by forcing that version.
class WantsC2 final : public error::conflict::Rule {
 public:
  class Violation final : public error::conflict::UnsatisfiedRule {
   public:
    explicit Violation(std::shared_ptr<const Rule> rule) : UnsatisfiedRule(std::move(rule), "org:c is not 2.0") {}
  };
  // Reports the first org:c style module, matched by name alone, whose version constraint is not
  // "2.0". A resolution without such a module passes, and so does a repaired one, which is what
  // ends the repair loop.
  std::optional<ConflictPtr> check(const Resolution& resolution) const override {
    for (const auto& d : resolution.orderedDependencies()) {
      if (d.module().name().value() == "c" && d.versionConstraint().asString() != "2.0") {
        // Counts only the checks that found a violation. The method is const, hence the mutable
        // counter, and a clone starts again from 0.
        ++checks;
        // The violation shares ownership of its rule, and the method has only a plain this, so it
        // hands over a clone, which equals this rule by sameAs.
        return std::make_shared<const Violation>(clone());
      }
    }
    return std::nullopt;
  }
  // Does not resolve anything itself: it copies the forced versions, sets org:c to 2.0 while
  // keeping the other entries, and returns the changed state. The driver then runs the engine
  // again from there.
  [[nodiscard]] std::expected<Resolution, ErrorPtr> tryResolve(const Resolution& resolution, const ConflictPtr&) const override {
    auto forced = resolution.forceVersions0();
    forced[core::Module::apply(core::Organization("org"), core::ModuleName("c"))] = version::VersionConstraint::apply("2.0");
    return resolution.withForceVersions0(forced);
  }
  std::string toString() const override { return "WantsC2"; }
  std::string repr() const override { return "WantsC2"; }
  // Two rules of this class count as the same whatever their counters hold, and the constant hash
  // below agrees with that, as equal rules must hash alike.
  bool sameAs(const Rule& other) const override { return dynamic_cast<const WantsC2*>(&other) != nullptr; }
  std::int32_t hashCode() const override { return 7; }
  std::shared_ptr<const Rule> clone() const override { return std::make_shared<WantsC2>(); }
  mutable int checks = 0;
};

TEST_F(ResolveRun, TryResolveRepairsOrFailsWithTheRulesError) {
  // a takes c 1.0 while b wants c 2.0.
  repo.publish("org:a:1.0", deps({"org:c:1.0"}));
  repo.publish("org:b:1.0", deps({"org:c:2.0"}));
  repo.publish("org:c:1.0");
  repo.publish("org:c:2.0");
  const auto roots = std::vector<core::Dependency>{dep("org:a:1.0"), dep("org:b:1.0")};
  const auto& tryResolve = error::conflict::RuleResolution::TryResolve();

  // A rule that repairs: the driver runs again from the repaired state, nothing is recorded.
  std::shared_ptr<const error::conflict::Rule> wants = std::make_shared<WantsC2>();
  // Only a is a root here, so the first run settles on c 1.0 and breaks the rule. The repair
  // forces 2.0, the second run picks it up, and the check then passes.
  auto repaired = request()
                      .withDependencies({dep("org:a:1.0")})
                      .withResolutionParams(params::ResolutionParams({.rules = {{wants, tryResolve}}}))
                      .ioWithConflicts()
                      .unsafeRun(testing_support::runner());
  EXPECT_EQ(coordsOf(repaired.first.orderedDependencies()), (std::vector<std::string>{"org:a:1.0", "org:c:2.0"}));
  EXPECT_TRUE(repaired.second.empty());
  // Each engine run has its own logger bracket, so the first run and the one after the repair make
  // two starts and two stops.
  EXPECT_EQ(logger->inits.load(), 2);
  EXPECT_EQ(logger->stops.load(), 2);

  // The strict rule never repairs: its UnsatisfiableRule is the request's left-hand result.
  std::shared_ptr<const error::conflict::Rule> strict =
      std::make_shared<params::rule::Strict>(params::rule::Strict::Fields{.includeByDefault = true});
  // The same kind of conflict as under Warn, but with TryResolve the rule is asked for a repair,
  // and its refusal is a ResolutionError. It therefore comes back as the error side of the result
  // and is not thrown.
  auto failed = request()
                    .withDependencies(roots)
                    .withResolutionParams(params::ResolutionParams({.rules = {{strict, tryResolve}}}))
                    .either(testing_support::runner());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error()->typeName(), "pelorand.params.rule.Strict$UnsatisfiableRule") << failed.error()->message();
  // The type name is that of Strict's own error class, while this cast shows it is still caught by
  // code that handles the general UnsatisfiableRule.
  EXPECT_TRUE(std::dynamic_pointer_cast<const error::ResolutionError::UnsatisfiableRule>(failed.error()));
}

TEST_F(ResolveRun, AFailedBomIsACantDownloadModuleOfTheBom) {
  repo.publish("org:a:1.0");
  const auto bom = core::Module::apply(core::Organization("org"), core::ModuleName("missing-bom"));
  // The root itself is published and would resolve, so the only thing that can fail here is the
  // BOM.
  auto result = request()
                    .withDependencies({dep("org:a:1.0")})
                    .withBomModuleVersions({{bom, "3.0"}})
                    .either(testing_support::runner());
  ASSERT_FALSE(result.has_value()) << "a missing BOM must not give an empty success";
  auto cant = std::dynamic_pointer_cast<const error::ResolutionError::CantDownloadModule>(result.error());
  ASSERT_TRUE(cant) << result.error()->toString();
  // The error must name the BOM and the version it was requested at, not the root dependency whose
  // resolution it stopped.
  EXPECT_EQ(cant->module(), bom);
  EXPECT_EQ(cant->versionConstraint().asString(), "3.0");
}

}  // namespace
}  // namespace pelorand

namespace testing_support {
using namespace pelorand;
namespace {

cache::FileCache sampleCache(const char* root) {
  // One cache per root for the whole run: a cache's logger compares by identity.
  static os::NeverDestroyed<std::map<std::string, cache::FileCache>> caches;
  // The first call for a root builds its cache and later calls return copies of the stored one, so
  // two base() samples made at different times still compare equal.
  auto it = caches->find(root);
  if (it == caches->end()) it = caches->emplace(root, testing_support::cacheAt(root)).first;
  return it->second;
}

// The signature is given explicitly at the call, which is what lets a lambda convert to the
// std::function parameter. Each call makes a new function object, so two results differ even when
// their code is the same.
template <class Fn>
std::shared_ptr<const std::function<Fn>> function(std::function<Fn> f) {
  return std::make_shared<const std::function<Fn>>(std::move(f));
}

}  // namespace

// The base is built straight from Fields and not through apply, so it has no repositories from the
// environment. Each changed sample alters one field, in field order; sync is the one field left
// out.
template <>
struct RecordSamples<Resolve> {
  using F = Resolve::Fields;
  static Resolve base() { return Resolve(F{.cache = sampleCache("/nonexistent/pelorand-samples/a")}); }
  static std::vector<Resolve> changed() {
    const Resolve b = base();
    const auto dependency = testing_support::dep("org:a:1.0");
    // The configuration files and the flag that prefers their repositories have no "with" method,
    // so those two samples are built from Fields, with the base's cache so that nothing else
    // differs.
    return {
        b.withCache(sampleCache("/nonexistent/pelorand-samples/b")),
        b.withDependencies({dependency}),
        b.withRepositories({maven::MavenRepository::apply("file:///r")}),
        b.withMirrorConfFiles({internal::MirrorConfFile("/m.properties", true)}),
        b.withMirrors({std::make_shared<const params::MavenMirror>(std::vector<std::string>{"*"}, "file:///m")}),
        b.withResolutionParams(params::ResolutionParams(params::ResolutionParams::Fields{.maxIterations = 3})),
        b.withThroughOpt(function<util::Task<resolution::Resolution>(const util::Task<resolution::Resolution>&)>(
            [](const util::Task<resolution::Resolution>& t) { return t; })),
        b.withTransformFetcherOpt(
            function<resolution::BatchFetch(const resolution::BatchFetch&)>([](const resolution::BatchFetch& f) { return f; })),
        b.withInitialResolution(resolution::Resolution()),
        Resolve(F{.cache = b.cache(), .confFiles = {"/conf.json"}}),
        Resolve(F{.cache = b.cache(), .preferConfFileDefaultRepositories = false}),
        b.withMapDependenciesOpt(function<core::Dependency(const core::Dependency&)>([](const core::Dependency& d) { return d; })),
        b.withBomDependencies({dependency}),
        b.withBomModuleVersions({{dependency.module(), "1.0"}}),
        b.withBoms({dependency.asBomDependency()}),
        b.withGradleModuleSupport(false),
    };
  }
};

// Results hash their resolution by its state's identity: one resolution for all samples.
const resolution::Resolution& sampleResolution() {
  static const resolution::Resolution r = resolution::Resolution().withRootDependencies({dep("org:a:1.0")});
  return r;
}

// Each changed sample sets one field away from the base. The functions in them do no real work,
// returning an empty list or their input, because a sample only needs the field to be filled.
template <>
struct RecordSamples<Artifacts> {
  static Artifacts base() { return Artifacts::apply(sampleCache("/nonexistent/pelorand-samples/a")); }
  static std::vector<Artifacts> changed() {
    const Artifacts b = base();
    using Plain = std::vector<Artifacts::PlainTriple>;
    using Entries = std::vector<Artifacts::Entry>;
    return {
        b.withCache(sampleCache("/nonexistent/pelorand-samples/b")),
        b.withResolutions({sampleResolution()}),
        b.withClassifiers({core::Classifier("tests")}),
        b.withMainArtifactsOpt(true),
        b.withArtifactTypesOpt(std::set<core::Type>{core::Type::jar()}),
        b.withOtherCaches({sampleCache("/nonexistent/pelorand-samples/b")}),
        b.withExtraArtifactsSeq({function<std::vector<core::Artifact>(const Plain&)>([](const Plain&) {
          return std::vector<core::Artifact>{};
        })}),
        b.withClasspathOrder(false),
        b.withTransformArtifacts({function<Plain(const Plain&)>([](const Plain& p) { return p; })}),
        b.withTransformArtifacts0({function<Entries(const Entries&)>([](const Entries& e) { return e; })}),
        b.withExtraArtifactsSeq0({function<std::vector<core::Artifact>(const Entries&)>([](const Entries&) {
          return std::vector<core::Artifact>{};
        })}),
        b.withAttributes(
            {core::VariantSelector::AttributesBased({{"org.gradle.usage", core::VariantMatcher::Equals("api")}})}),
    };
  }
};

namespace {
// The inputs of one result with usable defaults, so that a designated initializer can change a
// single part. The resolution is held by pointer because results compare it by identity.
struct ResultParts {
  const resolution::Resolution* resolution = &sampleResolution();
  std::string dependency = "org:a:1.0";
  std::string classifier = "";
  std::string url = "https://h/a.jar";
  std::optional<std::string> file = "/x/a.jar";
  std::string extraUrl = "https://h/e.jar";
  std::optional<std::string> extraFile = "/x/e.jar";
};
// Builds a single entry. An absent path leaves the local file in its default state, so a result
// with no file differs from one with a path.
std::vector<Artifacts::Result::Detailed> detailedOf(const ResultParts& p) {
  const auto publication =
      core::Publication::apply("a", core::Type::jar(), core::Extension::jar(), core::Classifier(p.classifier));
  Artifacts::LocalFile file;
  if (p.file) file = *p.file;
  return {{dep(p.dependency), publication, core::Artifact::apply(p.url), file}};
}
// Same pattern for the extra artifacts, which carry no dependency or publication, only the
// artifact and its local file.
std::vector<Artifacts::ArtifactFile> extraOf(const ResultParts& p) {
  Artifacts::LocalFile file;
  if (p.extraFile) file = *p.extraFile;
  return {{core::Artifact::apply(p.extraUrl), file}};
}
// One field of the parts changed in each.
std::vector<ResultParts> changedParts() {
  // Static because the returned parts keep a pointer to it; a plain local would be gone when the
  // caller builds its result.
  static const resolution::Resolution other = resolution::Resolution().withRootDependencies({dep("org:b:1.0")});
  return {{.resolution = &other},        {.dependency = "org:a:1.1"}, {.classifier = "tests"},
          {.url = "https://h/b.jar"},    {.file = std::nullopt},       {.extraUrl = "https://h/f.jar"},
          {.extraFile = "/x/other.jar"}};
}
}  // namespace

template <>
struct RecordSamples<Artifacts::Result> {
  static Artifacts::Result make(const ResultParts& p) { return Artifacts::Result(detailedOf(p), extraOf(p)); }
  static Artifacts::Result base() { return make({}); }
  static std::vector<Artifacts::Result> changed() {
    std::vector<Artifacts::Result> out;
    for (const auto& p : changedParts()) {
      // Dropping the resolution leaves this part identical to the base, so keeping it would add a
      // "changed" sample that equals the base. Six of the seven parts remain.
      if (p.resolution == &sampleResolution()) out.push_back(make(p));  // an artifacts result has no resolution
    }
    return out;
  }
};

// A fetch result also holds the resolution, so all seven changed parts give a distinct sample,
// including the one that differs only in its resolution.
template <>
struct RecordSamples<Fetch::Result> {
  static Fetch::Result make(const ResultParts& p) { return Fetch::Result(*p.resolution, detailedOf(p), extraOf(p)); }
  static Fetch::Result base() { return make({}); }
  static std::vector<Fetch::Result> changed() {
    std::vector<Fetch::Result> out;
    for (const auto& p : changedParts()) out.push_back(make(p));
    return out;
  }
};

// A fetch is made of a resolve request, an artifacts request and a third value. One sample changes
// each of them; the first sample of the nested record is enough, since the nested records have
// full sample lists of their own.
template <>
struct RecordSamples<Fetch> {
  static Fetch base() {
    return Fetch(RecordSamples<Resolve>::base(), RecordSamples<Artifacts>::base());
  }
  static std::vector<Fetch> changed() {
    return {Fetch(RecordSamples<Resolve>::changed().front(), RecordSamples<Artifacts>::base()),
            Fetch(RecordSamples<Resolve>::base(), RecordSamples<Artifacts>::changed().front()),
            Fetch(RecordSamples<Resolve>::base(), RecordSamples<Artifacts>::base(), "somewhere")};
  }
};

using FrontDoorRecords = ::testing::Types<Resolve, Artifacts, Artifacts::Result, Fetch, Fetch::Result>;
// Runs the shared contract tests once for each listed type. A further record joins by adding a
// RecordSamples specialization above and its type to the list.
INSTANTIATE_TYPED_TEST_SUITE_P(FrontDoor, RecordContract, FrontDoorRecords);

}  // namespace testing_support
