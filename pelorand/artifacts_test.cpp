// The Artifacts request: what it selects from a resolution, how it de-duplicates, and how it
// downloads through a real cache from a loopback server.
#include "pelorand/artifacts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pelorand/fetch.h"
#include "pelorand/front_door_test_support.h"
#include "pelorand/raised.h"
#include "pelorand/util/system_properties.h"
#include "testing/http_server.h"

namespace pelorand {
namespace {

using core::Artifact;
using testsupport::dep;

// Keeps what follows the last slash. Without a slash rfind gives npos, npos + 1 wraps to 0, and
// the whole string comes back.
std::string basename(const std::string& url) { return url.substr(url.rfind('/') + 1); }

// Collapses the entries to a set of file names, so comparisons built on it ignore order and
// repetition; tests that care about either compare vectors instead.
std::set<std::string> names(const std::vector<Artifacts::Entry>& entries) {
  std::set<std::string> out;
  for (const auto& e : entries) out.insert(basename(std::get<2>(e).url()));
  return out;
}

// Resolves org:a:1.0 from a file repository before each test. Its dependencies cover three cases
// of selection: b as a plain jar, b again under the classifier "tests", and p, which is asked for
// with type pom.
class Selection : public ::testing::Test {
 protected:
  // The tests jar is written by hand at its repository path, next to what is published for b. The
  // ASSERT ends the setup on a failed resolution and GoogleTest then skips the test body, so the
  // tests may dereference both optionals unchecked.
  void SetUp() override {
    repo.publish("org:a:1.0",
                 "<dependencies><dependency><groupId>org</groupId><artifactId>b</artifactId><version>1.0</version>"
                 "</dependency><dependency><groupId>org</groupId><artifactId>b</artifactId><version>1.0</version>"
                 "<classifier>tests</classifier></dependency><dependency><groupId>org</groupId><artifactId>p</artifactId>"
                 "<version>1.0</version><type>pom</type></dependency></dependencies>");
    repo.publish("org:b:1.0");
    repo.publish("org:p:1.0", "<packaging>pom</packaging>", false);
    dir.write("repo/org/b/1.0/b-1.0-tests.jar", "tests jar");
    cache.emplace(testsupport::cacheAt(dir.path() / "cache"));
    auto r = Resolve::apply(*cache)
                 .withRepositories({repo.repository()})
                 .withDependencies({dep("org:a:1.0")})
                 .either(testsupport::runner());
    ASSERT_TRUE(r.has_value()) << r.error()->message();
    resolution.emplace(*r);
  }
  // Declared first because repo is built from it; being destroyed last, it also outlives the
  // repository, the cache and the resolution.
  testing_support::TempDir dir;
  testsupport::FileRepo repo{dir};
  std::optional<cache::FileCache> cache;
  std::optional<resolution::Resolution> resolution;
};

// An absent type set means the defaults, while a present but empty set selects nothing. Asking for
// a classifier drops the main files unless main is true: sources alone gives three source jars,
// sources with main gives those three plus the three default files.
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
  // The pom of p appears when all types are asked for and not by default, yet p does get a sources
  // jar. A classifier that matches nothing, here "natives", gives an empty selection and not an
  // error.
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
  // Sources alone narrow the types to exactly one. With main as well, the usual defaults stay and
  // the classifier's type joins them; the size check would fail if doc were already a default or
  // took the place of one.
  EXPECT_EQ(Artifacts::defaultTypes(sources, std::nullopt), std::set<core::Type>{core::Type::source()});
  auto withMain = Artifacts::defaultTypes({core::Classifier::javadoc()}, true);
  EXPECT_EQ(withMain.size(), resolution::Resolution::defaultTypes().size() + 1);
  EXPECT_TRUE(withMain.contains(core::Type::doc()));

  // The entry of the tests jar stands for its classifier and keeps its own type.
  for (const auto& [d, p, a] : Artifacts::artifacts0(*resolution, none, {}, std::nullopt, std::nullopt, true)) {
    // The "defaults" row above uses these same arguments and demands this jar, so the loop cannot
    // pass by finding nothing to check.
    if (basename(a.url()) != "b-1.0-tests.jar") continue;
    EXPECT_EQ(d.publication().classifier().value(), "tests");
    EXPECT_EQ(d.publication().type().value(), "");
  }
}

// The same resolution handed in twice must still give three downloads, each indexed with one pair,
// so equal pairs merge. The second half shows that pairs differing in their dependency are kept
// apart.
TEST_F(Selection, IndexAndDownloadListHoldEachArtifactOnce) {
  auto request = Artifacts::apply(*cache).withResolutions({*resolution, *resolution});
  auto twice = request.prepare();
  EXPECT_EQ(twice.downloads.size(), 3u);
  for (const auto& [artifact, pairs] : twice.index) EXPECT_EQ(pairs.size(), 1u) << artifact.url();

  // A second dependency selecting the same artifact adds a second pair, not a second download.
  auto duplicate = std::make_shared<const std::function<std::vector<Artifacts::Entry>(const std::vector<Artifacts::Entry>&)>>(
      [](const std::vector<Artifacts::Entry>& entries) {
        // Starts from a copy and appends a variant of each entry, so three entries become six:
        // each artifact once with its own dependency and once with the optional one.
        auto out = entries;
        for (const auto& [d, p, a] : entries) out.emplace_back(d.withOptional(true), p, a);
        return out;
      });
  const auto firstUrl = std::get<2>(twice.selection.front()).url();
  // One extra repeats an artifact that is already selected and the other has a new URL, so the
  // three downloads grow to four, not five. Calling front() relies on the selection not being
  // empty.
  auto extras = std::make_shared<const std::function<std::vector<Artifact>(const std::vector<Artifacts::Entry>&)>>(
      [firstUrl](const std::vector<Artifacts::Entry>& entries) {
        return std::vector<Artifact>{std::get<2>(entries.front()), Artifact::apply(firstUrl + ".extra")};
      });
  auto prepared =
      Artifacts::apply(*cache).withResolution(*resolution).withTransformArtifacts0({duplicate}).withExtraArtifactsSeq0({extras}).prepare();
  ASSERT_EQ(prepared.downloads.size(), 4u);
  EXPECT_EQ(prepared.downloads.back().url(), firstUrl + ".extra");
  // The new extra has no dependency behind it and must not turn up here with fewer pairs; an
  // indexed artifact has both the plain and the optional dependency.
  for (const auto& [artifact, pairs] : prepared.index) EXPECT_EQ(pairs.size(), 2u) << artifact.url();

  // A request without any resolution is valid and prepares an empty download list.
  EXPECT_TRUE(Artifacts::apply(*cache).prepare().downloads.empty());
}

TEST_F(Selection, ResultsListEveryDependencyAndEachFileOnce) {
  auto fetched = Fetch::apply(*cache)
                     .withRepositories({repo.repository()})
                     .withDependencies({dep("org:a:1.0")})
                     .ioResult()
                     .unsafeRun(testsupport::runner());
  // A vector, unlike the set from names(), pins the order and would show a file that is listed
  // twice.
  std::vector<std::string> files;
  for (const auto& f : fetched.files()) files.push_back(f.filename().string());
  EXPECT_EQ(files, (std::vector<std::string>{"a-1.0.jar", "b-1.0.jar", "b-1.0-tests.jar"}));
  EXPECT_EQ(fetched.fullDetailedArtifacts0().size(), 3u);

  // An Artifacts request that names other resolutions still fetches the computed one only.
  auto other = Fetch::apply(*cache)
                   .withArtifacts(Artifacts::apply(*cache).withResolutions({*resolution, *resolution}))
                   .withRepositories({repo.repository()})
                   .withDependencies({dep("org:b:1.0")});
  // b alone brings one jar. Had the two resolutions of org:a:1.0 been used, the three files above
  // would be listed.
  EXPECT_EQ(other.ioResult().unsafeRun(testsupport::runner()).files().size(), 1u);

  // Requests built separately from equal parts must compare equal and hash alike. The repositories
  // lie outside the artifacts part, so changing them leaves that part equal.
  auto f1 = Fetch::apply(*cache).withDependencies({dep("org:a:1.0")});
  auto f2 = Fetch::apply(*cache).withDependencies({dep("org:a:1.0")});
  EXPECT_EQ(f1, f2);
  EXPECT_EQ(f1.hashCode(), f2.hashCode());
  EXPECT_EQ(f1.withRepositories({repo.repository()}).artifacts(), f1.artifacts());
  // Seven is the length of ", None)", the expected tail of the text.
  EXPECT_EQ(f1.toString().substr(f1.toString().size() - 7), ", None)");

  // No module zz is published, so the resolution fails and the run throws Raised. The error it
  // carries must be the resolution error itself: the cast gives null for another type and the
  // check fails.
  auto failed = Fetch::apply(*cache).withRepositories({repo.repository()}).withDependencies({dep("org:zz:1.0")});
  try {
    (void)failed.ioResult().unsafeRun(testsupport::runner());
    FAIL() << "a failed resolution fails the fetch";
  } catch (const Raised& raised) {
    EXPECT_TRUE(std::dynamic_pointer_cast<const error::ResolutionError::CantDownloadModule>(raised.error()));
  }
}

// Downloads from a loopback server into a fresh cache, the artifacts given as extras.
class Downloading : public ::testing::Test {
 protected:
  // The extras function ignores the entries and returns its own copy of the list, so no resolution
  // is needed. Requests made within one test share the cache directory, so a later one can meet
  // files that an earlier one fetched.
  Artifacts request(const std::vector<Artifact>& artifacts) const {
    auto extras = std::make_shared<const std::function<std::vector<Artifact>(const std::vector<Artifacts::Entry>&)>>(
        [artifacts](const std::vector<Artifacts::Entry>&) { return artifacts; });
    return Artifacts::apply(testsupport::cacheAt(dir.path() / "cache").withLogger(logger))
        .withExtraArtifactsSeq0({extras});
  }
  testing_support::TempDir dir;
  testing_support::TestHttpServer server;
  // Held by shared pointer so that the test can read the counts after the cache has used the
  // logger.
  std::shared_ptr<testsupport::CountingLogger> logger = std::make_shared<testsupport::CountingLogger>();
};

// A missing or forbidden optional artifact leaves a gap in an otherwise good result. An
// unauthorized one fails the run even when optional, and missing required artifacts fail it with
// each of them listed in request order.
TEST_F(Downloading, OutcomesTable) {
  server.put("/r/a.jar", {.body = "a"});
  server.put("/r/b.jar", {.body = "b"});
  server.route("/r/private.jar", [](const testing_support::HttpRequestRecord&) {
    return testing_support::HttpReply{.status = 401, .headers = {}, .body = "no"};
  });
  server.route("/r/hidden.jar", [](const testing_support::HttpRequestRecord&) {
    return testing_support::HttpReply{.status = 403, .headers = {}, .body = "no"};
  });
  auto at = [this](const char* path) { return Artifact::apply(server.url(path)); };
  struct Case {
    const char* name;
    std::vector<Artifact> artifacts;
    std::vector<std::string> files;     // per artifact, "-" for none; empty when the run fails
    std::vector<std::string> failures;  // URLs of the failure list, in order
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}, {}},
      {"found", {at("/r/b.jar"), at("/r/a.jar")}, {"b.jar", "a.jar"}, {}},
      {"optional missing and forbidden",
       {at("/r/none.jar").withOptional(true), at("/r/a.jar"), at("/r/hidden.jar").withOptional(true)},
       {"-", "a.jar", "-"},
       {}},
      {"required missing", {at("/r/a.jar"), at("/r/none.jar"), at("/r/gone.jar")}, {}, {"/r/none.jar", "/r/gone.jar"}},
      {"optional unauthorized", {at("/r/private.jar").withOptional(true)}, {}, {"/r/private.jar"}},
  };
  for (const auto& c : cases) {
    // The rows share one logger, so its counts go back to zero first. One init and one stop are
    // expected from each run, the empty and the failing ones included.
    logger->inits = 0;
    logger->stops = 0;
    auto result = request(c.artifacts).eitherResult(testsupport::runner());
    EXPECT_EQ(logger->inits.load(), 1) << c.name;
    EXPECT_EQ(logger->stops.load(), 1) << c.name;
    if (!c.failures.empty()) {
      ASSERT_FALSE(result.has_value()) << c.name;
      auto downloading = std::dynamic_pointer_cast<const error::FetchError::DownloadingArtifacts>(result.error());
      ASSERT_TRUE(downloading) << c.name;
      // The message is a heading followed by one line of URL and text per failure. The text is
      // copied from the reported errors, so this checks layout and order, not wording.
      std::string expected = "Error fetching artifacts:\n";
      ASSERT_EQ(downloading->errors().size(), c.failures.size()) << c.name;
      for (std::size_t i = 0; i < c.failures.size(); ++i) {
        EXPECT_EQ(downloading->errors()[i].first.url(), server.url(c.failures[i])) << c.name;
        expected += server.url(c.failures[i]) + ": " + downloading->errors()[i].second.message + "\n";
      }
      EXPECT_EQ(result.error()->message(), expected) << c.name;
      continue;
    }
    ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error()->message();
    std::vector<std::string> files;
    // fullArtifacts() keeps a place for an artifact without a file and artifacts() leaves it out:
    // the row "-", "a.jar", "-" has three of the former and one of the latter.
    for (const auto& [artifact, file] : result->fullArtifacts()) files.push_back(file ? file->filename().string() : "-");
    EXPECT_EQ(files, c.files) << c.name;
    EXPECT_EQ(result->artifacts().size(), static_cast<std::size_t>(std::count_if(
                                              c.files.begin(), c.files.end(), [](const std::string& f) { return f != "-"; })))
        << c.name;
  }
}

// A batch holds a URL at most once. The plain a and b fill batch 0, the optional a and b find
// their URLs taken there and go to batch 1, and the changing a, third of its URL, opens batch 2.
TEST_F(Downloading, BatchesSeparateArtifactsOfOneUrl) {
  const auto a = Artifact::apply("https://h/a.jar");
  const auto b = Artifact::apply("https://h/b.jar");
  auto batches = Artifacts::groupArtifacts({a, b, a.withOptional(true), a.withChanging(true), b.withOptional(true)});
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0], (std::vector<Artifact>{a, b}));
  EXPECT_EQ(batches[1], (std::vector<Artifact>{a.withOptional(true), b.withOptional(true)}));
  EXPECT_EQ(batches[2], (std::vector<Artifact>{a.withChanging(true)}));
  EXPECT_TRUE(Artifacts::groupArtifacts({}).empty());
}

TEST_F(Downloading, ParallelTransfersStayWithinTheDownloadCount) {
  // A limit of 6 against 20 files makes sure that more transfers are wanted than allowed.
  util::SystemProperties::set("pelorand.parallel-download-count", "6");
  std::mutex lock;
  int inFlight = 0;
  int most = 0;
  std::map<std::string, int> gets;
  std::vector<Artifact> artifacts;
  for (int i = 0; i < 20; ++i) {
    const std::string path = "/r/f" + std::to_string(i) + ".jar";
    // The handler runs after the loop has moved on, so it takes i by value; the counters are taken
    // by reference because all handlers add to the same ones.
    server.route(path, [&, i](const testing_support::HttpRequestRecord& request) {
      {
        // The inner scope frees the lock before the sleep. Held through it, the lock would let
        // handlers in one at a time and the highest count would stay at 1.
        std::lock_guard guard(lock);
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
  auto result = request(artifacts).eitherResult(testsupport::runner());
  ASSERT_TRUE(result.has_value()) << result.error()->message();
  // The upper bound checks the limit; the lower one checks that transfers overlapped at all,
  // without which the first would prove nothing.
  EXPECT_LE(most, 6);
  EXPECT_GT(most, 1);
  // Expects 21 names, f0.jar to f19.jar and then f3.jar again: transfers may finish in any order,
  // but the result follows the request.
  std::vector<std::string> expected;
  for (const auto& a : artifacts) expected.push_back(basename(a.url()));
  std::vector<std::string> files;
  for (const auto& [artifact, file] : result->fullArtifacts()) files.push_back(file->filename().string());
  EXPECT_EQ(files, expected);
  // Both artifacts of f3.jar get a file from a single GET, so the second is not downloaded again.
  EXPECT_EQ(gets["/r/f3.jar"], 1);
  util::SystemProperties::remove("pelorand.parallel-download-count");
}

}  // namespace
}  // namespace pelorand
