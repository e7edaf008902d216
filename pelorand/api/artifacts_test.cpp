// The Artifacts request: what it selects from a resolution, how it de-duplicates, and how it
// downloads through a real cache from a loopback server.
#include "pelorand/api/artifacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pelorand/core/variant_error.h"
#include "pelorand/api/fetch.h"
#include "pelorand/api/front_door_test_support.h"
#include "pelorand/api/raised.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/props/system_properties.h"
#include "testing/http_server.h"

namespace pelorand {
namespace {

using core::Artifact;
using testing_support::dep;

// A URL without a slash comes back whole, because rfind then gives npos and npos + 1 wraps round
// to 0.
std::string basename(const std::string& url) { return url.substr(url.rfind('/') + 1); }

// The set drops order and repeats, so comparisons through it say which files were selected but not
// how often or in what sequence. Order is checked in the tests that compare vectors.
std::set<std::string> names(const std::vector<Artifacts::Entry>& entries) {
  std::set<std::string> out;
  for (const auto& e : entries) out.insert(basename(std::get<2>(e).url()));
  return out;
}

// Resolves one small graph before each test: org:a depends on org:b twice, once plain and once
// with the classifier "tests", and on org:p with type pom. The tests then select from `resolution`
// or fetch again from the same repository. `repo` is built from `dir`, so `dir` has to stay
// declared first.
class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.publish("org:a:1.0",
                 "<dependencies><dependency><groupId>org</groupId><artifactId>b</artifactId><version>1.0</version>"
                 "</dependency><dependency><groupId>org</groupId><artifactId>b</artifactId><version>1.0</version>"
                 "<classifier>tests</classifier></dependency><dependency><groupId>org</groupId><artifactId>p</artifactId>"
                 "<version>1.0</version><type>pom</type></dependency></dependencies>");
    repo.publish("org:b:1.0");
    repo.publish("org:p:1.0", "<packaging>pom</packaging>", false);
    // Written by hand, at the path that the Maven layout gives the classifier.
    // ResultsListEveryDependencyAndEachFileOnce expects this jar among the fetched files, so it
    // has to exist and not just be selectable.
    dir.write("repo/org/b/1.0/b-1.0-tests.jar", "tests jar");
    cache.emplace(testing_support::cacheAt(dir.path() / "cache"));
    auto r = Resolve::apply(*cache)
                 .withRepositories({repo.repository()})
                 .withDependencies({dep("org:a:1.0")})
                 .either(testing_support::runner());
    // A fatal failure in SetUp makes gtest skip the test body, so no test dereferences an empty
    // `resolution`.
    ASSERT_TRUE(r.has_value()) << r.error()->message();
    resolution.emplace(*r);
  }
  testing_support::TempDir dir;
  testing_support::FileRepo repo{dir};
  // Optional because the value is made in SetUp; the tests dereference it without a check.
  std::optional<cache::FileCache> cache;
  std::optional<resolution::Resolution> resolution;
};

// Calls the static selection directly on the shared resolution, with no attribute selectors and in
// class path order, so that classifiers, the main flag and the type set are the only inputs that
// vary.
TEST_F(Selection, TypesAndClassifiers) {
  using Types = std::optional<std::set<core::Type>>;
  const std::set<core::Classifier> none;
  const std::set<core::Classifier> sources = {core::Classifier::sources()};
  const std::set<core::Classifier> other = {core::Classifier("natives")};
  struct Case {
    const char* name;
    std::set<core::Classifier> classifiers;
    std::optional<bool> main;
    Types types;
    std::set<std::string> expected;
  };
  // An absent type set and an empty one differ: the first falls back to `defaultTypes`, which
  // leaves out p-1.0.pom, while the second keeps nothing. Asking for a classifier with the main
  // flag unset drops the main jars, and setting the flag to true brings them back beside the
  // sources. The sources of org:p are listed although its packaging is pom, since selecting an
  // entry does not require its file to exist. A classifier that nothing here matches by type gives
  // an empty selection, not an error.
  const std::vector<Case> cases = {
      {"defaults", none, std::nullopt, std::nullopt, {"a-1.0.jar", "b-1.0.jar", "b-1.0-tests.jar"}},
      {"every type", none, std::nullopt, Types({core::Type::all()}),
       {"a-1.0.jar", "b-1.0.jar", "b-1.0-tests.jar", "p-1.0.pom"}},
      {"no type", none, std::nullopt, Types(std::set<core::Type>{}), {}},
      {"sources only", sources, std::nullopt, std::nullopt, {"a-1.0-sources.jar", "b-1.0-sources.jar", "p-1.0-sources.jar"}},
      {"sources and main", sources, true, std::nullopt,
       {"a-1.0.jar", "b-1.0.jar", "b-1.0-tests.jar", "a-1.0-sources.jar", "b-1.0-sources.jar", "p-1.0-sources.jar"}},
      {"other classifier", other, std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto entries = Artifacts::artifacts0(*resolution, c.classifiers, {}, c.main, c.types, true);
    EXPECT_EQ(names(entries), c.expected) << c.name;
  }
  // With sources asked for and the main flag unset, the source type stands alone and the usual
  // types are gone.
  EXPECT_EQ(Artifacts::defaultTypes(sources, std::nullopt), std::set<core::Type>{core::Type::source()});
  auto withMain = Artifacts::defaultTypes({core::Classifier::javadoc()}, true);
  // One more than the usual types: the main flag keeps them all and javadoc adds its doc type,
  // which is therefore not among the usual ones.
  EXPECT_EQ(withMain.size(), resolution::Resolution::defaultTypes().size() + 1);
  EXPECT_TRUE(withMain.contains(core::Type::doc()));

  // The entry of the tests jar stands for its classifier and keeps its own type.
  for (const auto& [d, p, a] : Artifacts::artifacts0(*resolution, none, {}, std::nullopt, std::nullopt, true)) {
    // The "defaults" row above uses the same arguments and already expects this jar, so the checks
    // below do get an entry to look at.
    if (basename(a.url()) != "b-1.0-tests.jar") continue;
    EXPECT_EQ(d.publication().classifier().value(), "tests");
    EXPECT_EQ(d.publication().type().value(), "");
  }
}

TEST_F(Selection, IndexAndDownloadListHoldEachArtifactOnce) {
  // Giving the same resolution twice repeats the same (dependency, publication, artifact) entries,
  // which must collapse both in the index and in the download list.
  auto request = Artifacts::apply(*cache).withResolutions({*resolution, *resolution});
  auto twice = request.prepare();
  // The three are a-1.0.jar, b-1.0.jar and b-1.0-tests.jar; without de-duplication there would be
  // six.
  EXPECT_EQ(twice.downloads.size(), 3u);
  for (const auto& [artifact, pairs] : twice.index) EXPECT_EQ(pairs.size(), 1u) << artifact.url();

  // A second dependency selecting the same artifact adds a second pair, not a second download.
  auto duplicate = std::make_shared<const std::function<std::vector<Artifacts::Entry>(const std::vector<Artifacts::Entry>&)>>(
      [](const std::vector<Artifacts::Entry>& entries) {
        // Returns the three entries followed by three copies whose dependency differs in its
        // optional flag: six entries over three artifacts.
        auto out = entries;
        for (const auto& [d, p, a] : entries) out.emplace_back(d.withOptional(true), p, a);
        return out;
      });
  // Taken from the first preparation so that the extras hook can build a URL that is new but
  // derived from a selected one.
  const auto firstUrl = std::get<2>(twice.selection.front()).url();
  auto extras = std::make_shared<const std::function<std::vector<Artifact>(const std::vector<Artifacts::Entry>&)>>(
      [firstUrl](const std::vector<Artifacts::Entry>& entries) {
        // The first extra is already selected and must not be downloaded twice; the second is new.
        return std::vector<Artifact>{std::get<2>(entries.front()), Artifact::apply(firstUrl + ".extra")};
      });
  auto prepared =
      Artifacts::apply(*cache).withResolution(*resolution).withTransformArtifacts0({duplicate}).withExtraArtifactsSeq0({extras}).prepare();
  // Three selected artifacts plus the one new extra. Fatal on a mismatch, because the next line
  // reads the last element.
  ASSERT_EQ(prepared.downloads.size(), 4u);
  // Extras come after the whole selection, so the new one is last.
  EXPECT_EQ(prepared.downloads.back().url(), firstUrl + ".extra");
  // Both dependencies of an artifact are kept. The check also shows that the ".extra" artifact has
  // no index entry, as it belongs to no dependency and could not have two pairs.
  for (const auto& [artifact, pairs] : prepared.index) EXPECT_EQ(pairs.size(), 2u) << artifact.url();

  // With no resolution and no hooks there is nothing to select, and preparing still succeeds.
  EXPECT_TRUE(Artifacts::apply(*cache).prepare().downloads.empty());
}

// Goes through Fetch, which resolves and then downloads, and checks how its artifact half is
// combined with the resolution it computes itself.
TEST_F(Selection, ResultsListEveryDependencyAndEachFileOnce) {
  auto fetched = Fetch::apply(*cache)
                     .withRepositories({repo.repository()})
                     .withDependencies({dep("org:a:1.0")})
                     .ioResult()
                     .unsafeRun(testing_support::runner());
  std::vector<std::string> files;
  for (const auto& f : fetched.files()) files.push_back(f.filename().string());
  // Compared as a vector, so the order counts: org:a before the org:b it depends on. The POM of
  // org:p is left out by the default types.
  EXPECT_EQ(files, (std::vector<std::string>{"a-1.0.jar", "b-1.0.jar", "b-1.0-tests.jar"}));
  EXPECT_EQ(fetched.fullDetailedArtifacts0().size(), 3u);

  // An Artifacts request that names other resolutions still fetches the computed one only.
  auto other = Fetch::apply(*cache)
                   .withArtifacts(Artifacts::apply(*cache).withResolutions({*resolution, *resolution}))
                   .withRepositories({repo.repository()})
                   .withDependencies({dep("org:b:1.0")});
  // org:b alone gives one jar; had the two named resolutions been used, the three files of org:a's
  // graph would be here.
  EXPECT_EQ(other.ioResult().unsafeRun(testing_support::runner()).files().size(), 1u);

  auto f1 = Fetch::apply(*cache).withDependencies({dep("org:a:1.0")});
  auto f2 = Fetch::apply(*cache).withDependencies({dep("org:a:1.0")});
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(f1.hashCode(), f2.hashCode());
  // Changing the repositories touches the resolve half of the request and leaves the artifact half
  // equal.
  EXPECT_EQ(f1.withRepositories({repo.repository()}).artifacts(), f1.artifacts());
  // The last seven characters are ", None)", the text of the unset third field.
  EXPECT_EQ(f1.toString().substr(f1.toString().size() - 7), ", None)");

  auto failed = Fetch::apply(*cache).withRepositories({repo.repository()}).withDependencies({dep("org:zz:1.0")});
  try {
    (void)failed.ioResult().unsafeRun(testing_support::runner());
    // FAIL returns from the test instead of throwing, so the handler below sees just what the
    // fetch itself raised.
    FAIL() << "a failed resolution fails the fetch";
  } catch (const Raised& raised) {
    // The cast gives null for any other kind of error, so this checks that the resolution error
    // arrives with its own type and not wrapped as a download failure.
    EXPECT_TRUE(std::dynamic_pointer_cast<const error::ResolutionError::CantDownloadModule>(raised.error()));
  }
}

// Downloads from a loopback server into a fresh cache, the artifacts given as extras.
class Downloading : public ::testing::Test {
 protected:
  // Builds a request with no resolution, so the given artifacts are its whole download list. The
  // hook copies the vector and therefore does not depend on how long the caller's one lives.
  Artifacts request(const std::vector<Artifact>& artifacts) const {
    auto extras = std::make_shared<const std::function<std::vector<Artifact>(const std::vector<Artifacts::Entry>&)>>(
        [artifacts](const std::vector<Artifacts::Entry>&) { return artifacts; });
    // The folder is the same for all calls within one test, so a later request can find what an
    // earlier one downloaded.
    return Artifacts::apply(testing_support::cacheAt(dir.path() / "cache").withLogger(logger))
        .withExtraArtifactsSeq0({extras});
  }
  testing_support::TempDir dir;
  testing_support::TestHttpServer server;
  // Shared with the cache in `request`, so the test can read the counts after the run.
  std::shared_ptr<testing_support::CountingLogger> logger = std::make_shared<testing_support::CountingLogger>();
};

// Runs each row through `eitherResult` and checks the files or the failure list, and in both cases
// that the logger was started and stopped once.
TEST_F(Downloading, OutcomesTable) {
  server.put("/r/a.jar", {.body = "a"});
  server.put("/r/b.jar", {.body = "b"});
  server.route("/r/private.jar", [](const testing_support::HttpRequestRecord&) {
    return testing_support::HttpReply{.status = 401, .headers = {}, .body = "no"};
  });
  server.route("/r/hidden.jar", [](const testing_support::HttpRequestRecord&) {
    return testing_support::HttpReply{.status = 403, .headers = {}, .body = "no"};
  });
  // The server's address is known at run time, so the artifacts are built here from paths.
  auto at = [this](const char* path) { return Artifact::apply(server.url(path)); };
  // A non-empty `failures` marks a row whose run must fail; its `files` are then not looked at.
  struct Case {
    const char* name;
    std::vector<Artifact> artifacts;
    std::vector<std::string> files;     // per artifact, "-" for none; empty when the run fails
    // The failure list in order: each path and the kind its artifact error names.
    std::vector<std::pair<std::string, std::string>> failures;
  };
  // Being optional forgives a missing file and a 403 but not a 401: hidden.jar gives "-" while
  // private.jar fails the run. In "required missing" both failures are reported and a.jar, which
  // was found, is not in the list. "found" asks for b before a to show that the result keeps the
  // request order.
  const std::vector<Case> cases = {
      {"empty", {}, {}, {}},
      {"found", {at("/r/b.jar"), at("/r/a.jar")}, {"b.jar", "a.jar"}, {}},
      {"optional missing and forbidden",
       {at("/r/none.jar").withOptional(true), at("/r/a.jar"), at("/r/hidden.jar").withOptional(true)},
       {"-", "a.jar", "-"},
       {}},
      {"required missing",
       {at("/r/a.jar"), at("/r/none.jar"), at("/r/gone.jar")},
       {},
       {{"/r/none.jar", "not found"}, {"/r/gone.jar", "not found"}}},
      {"optional unauthorized", {at("/r/private.jar").withOptional(true)}, {}, {{"/r/private.jar", "unauthorized"}}},
  };
  for (const auto& c : cases) {
    // The rows share one logger, so its counts start again from zero.
    logger->inits = 0;
    logger->stops = 0;
    auto result = request(c.artifacts).eitherResult(testing_support::runner());
    EXPECT_EQ(logger->inits.load(), 1) << c.name;
    // Holds for the failing rows and for the empty one too: the bracket is closed on an error and
    // is opened even with nothing to download.
    EXPECT_EQ(logger->stops.load(), 1) << c.name;
    if (!c.failures.empty()) {
      ASSERT_FALSE(result.has_value()) << c.name;
      auto downloading = std::dynamic_pointer_cast<const error::FetchError::DownloadingArtifacts>(result.error());
      ASSERT_TRUE(downloading) << c.name;
      // Fatal, because the loop below indexes `errors()` by the position in `c.failures`.
      ASSERT_EQ(downloading->errors().size(), c.failures.size()) << c.name;
      // One line per failure, in outcome order: the URL, ": " and the artifact error's
      // exception message, its kind followed by its detail (here the URL again).
      std::istringstream lines(result.error()->message());
      std::string line;
      std::getline(lines, line);
      EXPECT_EQ(line, "Error fetching artifacts:") << c.name;
      for (std::size_t i = 0; i < c.failures.size(); ++i) {
        const auto& [path, kind] = c.failures[i];
        EXPECT_EQ(downloading->errors()[i].first.url(), server.url(path)) << c.name;
        ASSERT_TRUE(std::getline(lines, line)) << c.name;
        // For a missing file the line reads the URL, then ": not found: ", then the same URL
        // again.
        EXPECT_EQ(line, server.url(path) + ": " + kind + ": " + server.url(path)) << c.name;
      }
      // Nothing may follow the last failure, so an unexpected extra line is caught as well.
      EXPECT_FALSE(std::getline(lines, line)) << c.name;
      continue;
    }
    // The streamed text is evaluated on failure alone, so `error()` is not read from a result that
    // holds a value.
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error()->message();
    std::vector<std::string> files;
    // `fullArtifacts` keeps the artifacts without a file, which lets the list line up with the
    // request.
    for (const auto& [artifact, file] : result->fullArtifacts()) files.push_back(file ? file->filename().string() : "-");
    EXPECT_EQ(files, c.files) << c.name;
    // `artifacts` drops the entries without a file: for "-", "a.jar", "-" it has one pair.
    EXPECT_EQ(result->artifacts().size(), static_cast<std::size_t>(std::count_if(
                                              c.files.begin(), c.files.end(), [](const std::string& f) { return f != "-"; })))
        << c.name;
  }
}

// Artifacts that share a URL but differ in a flag are distinct, so they must land in different
// batches to avoid two transfers of one URL at once. No server is contacted here.
TEST_F(Downloading, BatchesSeparateArtifactsOfOneUrl) {
  const auto a = Artifact::apply("https://h/a.jar");
  const auto b = Artifact::apply("https://h/b.jar");
  auto batches = Artifacts::groupArtifacts({a, b, a.withOptional(true), a.withChanging(true), b.withOptional(true)});
  // The number of batches is the largest number of artifacts for one URL: a occurs three times and
  // b twice, which gives three.
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0], (std::vector<Artifact>{a, b}));
  EXPECT_EQ(batches[1], (std::vector<Artifact>{a.withOptional(true), b.withOptional(true)}));
  // b has run out by the third round, so this batch holds a alone.
  EXPECT_EQ(batches[2], (std::vector<Artifact>{a.withChanging(true)}));
  EXPECT_TRUE(Artifacts::groupArtifacts({}).empty());
}

// Twenty slow transfers against a limit of six, plus a repeated URL, check the limit, the order of
// the results and the reuse of a downloaded file.
TEST_F(Downloading, ParallelTransfersStayWithinTheDownloadCount) {
  // The property is set by name through a static call and not on the request, so the last line of
  // the test removes it again.
  util::SystemProperties::set("pelorand.parallel-download-count", "6");
  // Guards the two counters and the map, which the server's handlers change while other requests
  // are being answered.
  std::mutex lock;
  int inFlight = 0;
  int most = 0;
  std::map<std::string, int> gets;
  std::vector<Artifact> artifacts;
  for (int i = 0; i < 20; ++i) {
    const std::string path = "/r/f" + std::to_string(i) + ".jar";
    // The handler runs after the loop has moved on, so `i` is copied; the counters are shared by
    // reference.
    server.route(path, [&, i](const testing_support::HttpRequestRecord& request) {
      {
        // This lock must end before the sleep. Held across it, the handlers would run one after
        // another and `most` would stay at 1.
        std::lock_guard guard(lock);
        // Only GET requests count as downloads, while `inFlight` counts requests of every method.
        if (request.method == "GET") ++gets[request.path];
        most = std::max(most, ++inFlight);
      }
      // Hold the transfer a little so that the others pile up behind the limit.
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      std::lock_guard guard(lock);
      --inFlight;
      return testing_support::HttpReply{.status = 200, .headers = {}, .body = "file " + std::to_string(i)};
    });
    artifacts.push_back(Artifact::apply(server.url(path)));
  }
  // The same URL again, differing only in its optional flag.
  artifacts.push_back(artifacts[3].withOptional(true));
  auto result = request(artifacts).eitherResult(testing_support::runner());
  ASSERT_TRUE(result.has_value()) << result.error()->message();
  // The upper bound is the rule under test. The lower one asks merely for some overlap, since how
  // many transfers pile up depends on timing.
  EXPECT_LE(most, 6);
  EXPECT_GT(most, 1);
  std::vector<std::string> expected;
  for (const auto& a : artifacts) expected.push_back(basename(a.url()));
  std::vector<std::string> files;
  // The optional is dereferenced without a check because every path asked for has a route that
  // answers 200.
  for (const auto& [artifact, file] : result->fullArtifacts()) files.push_back(file->filename().string());
  // There are 21 names, with f3.jar both fourth and last: the order is that of the request, not of
  // the batches or of completion.
  EXPECT_EQ(files, expected);
  // The second artifact of this URL took the file that the first batch had already put into the
  // cache.
  EXPECT_EQ(gets["/r/f3.jar"], 1);
  util::SystemProperties::remove("pelorand.parallel-download-count");
}


// A Maven repository on the loopback server: POM and jar of "org:name:version".
void serve(testing_support::TestHttpServer& server, const std::string& coords, const std::string& body = "") {
  // The coordinates need both colons. For "org:a:1.0" they are at 3 and 5, so the name is the one
  // character from 4 and the version starts at 6.
  auto first = coords.find(':');
  auto second = coords.find(':', first + 1);
  const std::string name = coords.substr(first + 1, second - first - 1);
  const std::string version = coords.substr(second + 1);
  std::string org = coords.substr(0, first);
  // The Maven layout turns the dots of an organization into folders, so "org.x" becomes "org/x".
  for (auto& c : org) c = c == '.' ? '/' : c;
  // For "org:a:1.0" this is "/m2/org/a/1.0/a-1.0", to which the extension is added.
  const std::string base = "/m2/" + org + "/" + name + "/" + version + "/" + name + "-" + version;
  // Just the POM and the jar are put on the server, without checksum files;
  // AFetchFallsBackToItsArtifactsOtherCaches relies on that.
  server.put(base + ".pom", {.body = testing_support::pom(coords, body)});
  server.put(base + ".jar", {.body = "jar of " + coords});
}

TEST_F(Downloading, AFailedBomFailsTheFetchBeforeAnyDownload) {
  // org:a is complete on the server, so the BOM is the one thing that can make this fetch fail.
  serve(server, "org:a:1.0");
  auto cache = testing_support::cacheAt(dir.path() / "cache").withLogger(logger);
  const auto bom = core::Module::apply(core::Organization("org"), core::ModuleName("bom"));
  auto fetch = Fetch::apply(cache)
                   .withRepositories({maven::MavenRepository::apply(server.url("/m2"))})
                   .withDependencies({dep("org:a:1.0")});
  // Starts from the fetch's own resolve half, so the repositories and the dependency set above are
  // kept and the BOM is added to them.
  fetch = fetch.withResolve(fetch.resolve().withBomModuleVersions({{bom, "1.0"}}));
  try {
    (void)fetch.ioResult().unsafeRun(testing_support::runner());
    FAIL() << "a missing BOM must fail the fetch";
  } catch (const Raised& raised) {
    auto cant = std::dynamic_pointer_cast<const error::ResolutionError::CantDownloadModule>(raised.error());
    ASSERT_TRUE(cant) << raised.what();
    // The error names the BOM and not the dependency that was asked for.
    EXPECT_EQ(cant->module(), bom);
  }
  // The BOM's POM was really requested, so the failure comes from the server's answer; the next
  // check shows that the run stopped before the jar.
  EXPECT_EQ(server.count("GET", "/m2/org/bom/1.0/bom-1.0.pom"), 1);
  EXPECT_EQ(server.count("GET", "/m2/org/a/1.0/a-1.0.jar"), 0);
}

// A file whose name cannot go into a URL (a classifier that a POM or the request gives)
// fails the fetch with the dependency named, before anything is downloaded, rather than
// giving a class path without that file.
TEST_F(Downloading, ARefusedFileNameFailsTheFetchNamingTheDependency) {
  serve(server, "org:a:1.0",
        "<dependencies><dependency><groupId>org</groupId><artifactId>b</artifactId><version>1.0</version>"
        "<classifier>x#y</classifier></dependency></dependencies>");
  serve(server, "org:b:1.0");
  serve(server, "org:c:1.0");
  // The bad classifier comes from a POM in the first row and from the request in the second. The
  // message names the dependency whose files could not be listed, which in the first row is org:b
  // and not the root org:a.
  const struct Case {
    const char* what;
    std::string root;
    std::set<core::Classifier> classifiers;
    std::string message;
  } cases[] = {
      {"classifier of a POM dependency", "org:a:1.0", {},
       "Cannot list the files of org:b:1.0: Invalid path segment \"b-1.0-x#y.jar\""},
      {"classifier asked for", "org:c:1.0", {core::Classifier("x/../y")},
       "Cannot list the files of org:c:1.0: Invalid path segment \"c-1.0-x/../y.jar\""},
  };
  for (const auto& c : cases) {
    auto cache = testing_support::cacheAt(dir.path() / "cache").withLogger(logger);
    Fetch fetch = Fetch::apply(cache)
                      .withRepositories({maven::MavenRepository::apply(server.url("/m2"))})
                      .withDependencies({dep(c.root)});
    // An empty set, as in the first row, leaves the classifiers at their default.
    fetch = fetch.withArtifacts(fetch.artifacts().withClassifiers(c.classifiers));
    try {
      // Building the task and running it are both inside the try, so the test accepts the error
      // from either step.
      auto result = fetch.ioResult().unsafeRun(testing_support::runner());
      // ADD_FAILURE does not return, so the second row is still tried when the first goes wrong.
      ADD_FAILURE() << c.what << ": fetched " << result.files().size() << " files";
    } catch (const core::DependencyError& e) {
      // Searching backwards from position 0 can match nowhere but at the start, so this is a
      // prefix test and the message may go on after the expected text.
      EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.what << ": " << e.what();
    }
  }
  // The jars of org:a, org:b and org:c are all on the server, so a download attempted in either
  // row would show up here.
  for (const auto& request : server.requests()) EXPECT_FALSE(request.path.ends_with(".jar")) << request.path;
}

// The request starts with a cache that cannot give anything, and each file's folder tells which
// cache supplied it.
TEST_F(Downloading, OtherCachesTakeWhatTheFirstCannotGive) {
  server.put("/r/a.jar", {.body = "a"});
  server.put("/r/b.jar", {.body = "b"});
  // The first cache is offline and empty: every lookup fails there.
  auto offline = testing_support::cacheAt(dir.path() / "offline").withCachePolicies({cache::CachePolicy::LocalOnly});
  // Shared by the rows, so a.jar downloaded in the first row is already there in the second.
  auto online = testing_support::cacheAt(dir.path() / "online");
  auto at = [this](const char* path) { return Artifact::apply(server.url(path)); };
  struct Case {
    const char* name;
    std::vector<Artifact> artifacts;
    std::vector<cache::FileCache> others;
    std::vector<std::string> files;     // per artifact: the cache folder it came from, "-" for none
    std::vector<std::string> failures;  // URLs of the failure list when the run fails
  };
  // In the second row a.jar fails in the offline cache, both as the first cache and as the first
  // fallback, yet it is not reported, because the online cache has it. Without a fallback, the
  // third row reports the offline cache's own failure for the same file. An optional artifact
  // found nowhere stays "-" in its place.
  const std::vector<Case> cases = {
      {"found in the other cache, request order kept",
       {at("/r/b.jar"), at("/r/none.jar").withOptional(true), at("/r/a.jar")},
       {online},
       {"online", "-", "online"},
       {}},
      {"the last cache's failures", {at("/r/a.jar"), at("/r/gone.jar")}, {offline, online}, {}, {"/r/gone.jar"}},
      {"no other cache", {at("/r/a.jar")}, {}, {}, {"/r/a.jar"}},
  };
  for (const auto& c : cases) {
    auto extras = std::make_shared<const std::function<std::vector<Artifact>(const std::vector<Artifacts::Entry>&)>>(
        [artifacts = c.artifacts](const std::vector<Artifacts::Entry>&) { return artifacts; });
    // Built directly and not through `request`, which ties the request to its own cache folder.
    auto result = Artifacts::apply(offline).withOtherCaches(c.others).withExtraArtifactsSeq0({extras}).eitherResult(
        testing_support::runner());
    if (!c.failures.empty()) {
      ASSERT_FALSE(result.has_value()) << c.name;
      auto downloading = std::dynamic_pointer_cast<const error::FetchError::DownloadingArtifacts>(result.error());
      ASSERT_TRUE(downloading) << c.name;
      std::vector<std::string> urls;
      for (const auto& [artifact, error] : downloading->errors()) urls.push_back(artifact.url());
      std::vector<std::string> expected;
      for (const auto& f : c.failures) expected.push_back(server.url(f));
      EXPECT_EQ(urls, expected) << c.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error()->message();
    std::vector<std::string> from;
    for (const auto& [artifact, file] : result->fullArtifacts()) {
      // The first component of the path below the temporary folder is the cache's name: "online"
      // for a file anywhere under it.
      from.push_back(!file ? "-" : file->lexically_relative(dir.path()).begin()->string());
    }
    EXPECT_EQ(from, c.files) << c.name;
  }
  // Two rows ended with this file and the server sent it once.
  EXPECT_EQ(server.count("GET", "/r/a.jar"), 1);
}

TEST_F(Downloading, AFetchFallsBackToItsArtifactsOtherCaches) {
  serve(server, "org:a:1.0", testing_support::deps({"org:b:1.0"}));
  serve(server, "org:b:1.0");
  // Resolution gets a cache of its own, so what it stores cannot be mistaken for a file from
  // either of the two artifact caches.
  auto online = testing_support::cacheAt(dir.path() / "resolving");
  // The jars of a Maven repository are optional artifacts, so that a missing one is
  // forgiven; a checksum the server does not have is a failure the other cache can mend.
  auto strict = testing_support::cacheAt(dir.path() / "strict").withChecksums({std::optional<std::string>("SHA-512")});
  auto other = testing_support::cacheAt(dir.path() / "other");
  // The two halves carry different caches: `online` resolves, while `strict` and then `other`
  // supply the jars.
  const Fetch fetch(Resolve::apply(online)
                        .withRepositories({maven::MavenRepository::apply(server.url("/m2"))})
                        .withDependencies({dep("org:a:1.0")}),
                    Artifacts::apply(strict).withOtherCaches({other}));
  auto result = fetch.ioResult().unsafeRun(testing_support::runner());
  std::vector<std::string> files;
  // Gives entries such as "other:a-1.0.jar": the cache folder, then the file name.
  for (const auto& f : result.files()) files.push_back(f.lexically_relative(dir.path()).begin()->string() + ":" + f.filename().string());
  EXPECT_EQ(files, (std::vector<std::string>{"other:a-1.0.jar", "other:b-1.0.jar"}));
}

TEST_F(Downloading, PrintedFormsAndHashesOfTheRecords) {
  const Artifacts::Result empty({}, {});
  EXPECT_EQ(empty.toString(), "Result(List(), List())");
  // A pinned value: the 17/37 chain defined below, worked over the name "Result" and a 1 for each
  // of the two empty lists.
  EXPECT_EQ(empty.hashCode(), 1275441876);

  const auto a = Artifact::apply("https://h/a.jar");
  // The two artifacts differ in their optional flag, and one has no file, so both forms of the
  // file field are printed.
  const Artifacts::Result extra({}, {{a, std::filesystem::path("/x/a.jar")}, {a.withOptional(true), std::nullopt}});
  EXPECT_EQ(extra.toString(), "Result(List(), List((" + a.toString() + ",Some(/x/a.jar)), (" + a.withOptional(true).toString() +
                                  ",None)))");

  // A fetch result hashes its detailed entries whole: two results that differ only in an
  // entry's publication are unequal and hash apart.
  const auto d = dep("org:a:1.0");
  // The two publications differ in nothing but the classifier, which makes it the one source of
  // inequality below.
  const auto jar = core::Publication::apply("a", core::Type::jar(), core::Extension::jar(), core::Classifier(""));
  const auto tests = core::Publication::apply("a", core::Type::jar(), core::Extension::jar(), core::Classifier("tests"));
  const resolution::Resolution r;
  const Fetch::Result withJar(r, {{d, jar, a, std::filesystem::path("/x/a.jar")}}, {});
  const Fetch::Result withTests(r, {{d, tests, a, std::filesystem::path("/x/a.jar")}}, {});
  EXPECT_NE(withJar, withTests);
  EXPECT_NE(withJar.hashCode(), withTests.hashCode());
  // Built anew from the same values, so the hash must depend on content and not on the object.
  EXPECT_EQ(withJar.hashCode(), Fetch::Result(r, {{d, jar, a, std::filesystem::path("/x/a.jar")}}, {}).hashCode());
  EXPECT_EQ(Fetch::Result(r, {}, {}).toString(), "Result(" + r.toString() + ", List(), List())");

  // The file lists: each artifact with its file once, in order, the entries without a file
  // left out, and each file once whatever artifacts it comes with.
  {
    const auto b = Artifact::apply("https://h/b.jar");
    const auto c = Artifact::apply("https://h/c.jar");
    const std::filesystem::path fa("/x/a.jar"), fb("/x/b.jar");
    // Without repeats the full list is (a, fa), (c, none), (b, fa), (b, fb). Dropping c leaves
    // three pairs, and these name two files, as fa comes with both a and b. The artifact b stays
    // twice because its files differ.
    const Fetch::Result lists(r, {{d, jar, a, fa}, {d, tests, a, fa}, {d, tests, c, std::nullopt}, {d, jar, b, fa}},
                              {{b, fb}, {a, fa}, {c, std::nullopt}, {b, fb}});
    using Pairs = std::vector<std::pair<Artifact, std::filesystem::path>>;
    EXPECT_EQ(lists.artifacts(), (Pairs{{a, fa}, {b, fa}, {b, fb}}));
    EXPECT_EQ(lists.files(), (std::vector<std::filesystem::path>{fa, fb}));
    EXPECT_EQ(lists.fullArtifacts().size(), 4u);  // (c, None) is kept there
  }

  // Fetch: "Fetch(resolve, artifacts, fetchCacheOpt)" and the 17/37 chain over the three.
  auto cache = testing_support::cacheAt(dir.path() / "cache");
  const Fetch fetch = Fetch::apply(cache);
  EXPECT_EQ(fetch.toString(), "Fetch(" + fetch.resolve().toString() + ", " + fetch.artifacts().toString() + ", None)");
  const Fetch named(fetch.resolve(), fetch.artifacts(), "somewhere");
  EXPECT_EQ(named.toString(), "Fetch(" + fetch.resolve().toString() + ", " + fetch.artifacts().toString() + ", Some(somewhere))");
  // Starts from 17 plus the hash of the name, multiplies by 37 before adding each field, and
  // multiplies once more at the end. The arithmetic is unsigned so that overflow wraps modulo
  // 2^32, where signed overflow would be undefined.
  auto chain = [](std::string_view name, std::initializer_list<std::int32_t> fields) {
    std::uint32_t h = 17u + static_cast<std::uint32_t>(util::hashing::ofString(name));
    for (std::int32_t f : fields) h = h * 37u + static_cast<std::uint32_t>(f);
    return static_cast<std::int32_t>(h * 37u);
  };
  // An unset optional counts as 0.
  EXPECT_EQ(fetch.hashCode(), chain("Fetch", {fetch.resolve().hashCode(), fetch.artifacts().hashCode(), 0}));
  // A set optional hashes as the value it holds, with nothing added for being set.
  EXPECT_EQ(named.hashCode(),
            chain("Fetch", {fetch.resolve().hashCode(), fetch.artifacts().hashCode(), util::hashing::ofString("somewhere")}));

  // The two 1s are the hashes of the empty lists.
  EXPECT_EQ(Fetch::Result(r, {}, {}).hashCode(), chain("Result", {r.hashCode(), 1, 1}));

  // Artifacts: its 13 fields printed in order, and hashed in the same chain (empty sets 0).
  EXPECT_EQ(Artifacts::apply(cache).toString(),
            "Artifacts(" + cache.toString() + ", List(), Set(), None, None, List(), List(), true, List(), List(), List(), List(), Sync)");
  // The 13 values follow the order of `Fields`: 1 for an empty list, 0 for an empty set or an
  // unset optional, and 1231 for the true class path flag. The sync field adds the hash of its
  // printed name.
  EXPECT_EQ(Artifacts::apply(cache).hashCode(),
            chain("Artifacts", {cache.hashCode(), 1, 0, 0, 0, 1, 1, 1231, 1, 1, 1, 1, util::hashing::ofString("Sync")}));
  // The single change is the eighth value, where false hashes as 1237.
  EXPECT_EQ(Artifacts::apply(cache).withClasspathOrder(false).hashCode(),
            chain("Artifacts", {cache.hashCode(), 1, 0, 0, 0, 1, 1, 1237, 1, 1, 1, 1, util::hashing::ofString("Sync")}));
}

// Compares requests built separately from equal parts, then requests that differ from the base in
// one part.
TEST(ResolveRecord, RepositoriesAndMirrorsCompareByValue) {
  testing_support::TempDir dir;
  auto base = Resolve::apply(testing_support::cacheAt(dir.path() / "cache"));
  // Each call makes a new mirror object, so equality has to look through the shared pointer at the
  // mirror itself; comparing pointers would make two builds unequal.
  auto build = [&base] {
    return base.withRepositories({maven::MavenRepository::apply("file:///a")})
        .withMirrors({std::make_shared<params::TreeMirror>(std::vector<std::string>{"file:///a"}, "file:///m")});
  };
  EXPECT_EQ(build(), build());
  EXPECT_EQ(build().hashCode(), build().hashCode());
  struct Case {
    const char* name;
    Resolve changed;
  };
  // "another mirror" has the same arguments as the base and another class, so the kind of mirror
  // has to count in both equality and hash.
  const std::vector<Case> cases = {
      {"another root", build().withRepositories({maven::MavenRepository::apply("file:///b")})},
      {"another mirror", build().withMirrors({std::make_shared<params::MavenMirror>(std::vector<std::string>{"file:///a"},
                                                                                    "file:///m")})},
      {"a mirror file", build().withMirrorConfFiles({internal::MirrorConfFile("/x/mirror.properties", true)})},
      {"no mirror", build().withMirrors({})},
  };
  for (const auto& c : cases) {
    EXPECT_NE(c.changed, build()) << c.name;
    // Unequal values may share a hash in general; these rows require that a change in any of these
    // parts reaches it.
    EXPECT_NE(c.changed.hashCode(), build().hashCode()) << c.name;
  }
}

}  // namespace
}  // namespace pelorand
