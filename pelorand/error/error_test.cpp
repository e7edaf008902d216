// The resolution and fetch errors: their messages and text forms, the folding of several
// failures, and the "Conflicting dependencies:" report of resolutions the engine computed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "pelorand/core/overrides.h"
#include "pelorand/error/fetch_error.h"
#include "pelorand/error/resolution_error.h"
#include "pelorand/error/variant_error.h"
#include "pelorand/graph/views_test_support.h"
#include "testing/scoped_env.h"

namespace pelorand::error {
namespace {

namespace fs = std::filesystem;
using graph::ReverseModuleTree;
using testing_support::expectGolden;
using testing_support::moduleOf;
using testing_support::readFile;
using testing_support::resolveText;
using version::VersionConstraint;
using ErrorPtr = std::shared_ptr<const ResolutionError>;

std::shared_ptr<const ResolutionError::Simple> cantDownload(const std::string& name,
                                                            std::vector<std::string> errors = {"not found"}) {
  return std::make_shared<ResolutionError::CantDownloadModule>(resolution::Resolution(), moduleOf("org:" + name),
                                                               VersionConstraint("1.0"), std::move(errors));
}

std::vector<std::string> simpleMessages(const ErrorPtr& e) {
  std::vector<std::string> out;
  if (auto s = std::dynamic_pointer_cast<const ResolutionError::Several>(e)) {
    out.push_back(s->head()->message());
    for (const auto& t : s->tail()) out.push_back(t->message());
  } else {
    out.push_back(e->message());
  }
  return out;
}

TEST(ResolutionError, FromFoldsIntoOneFlatError) {
  const auto a = cantDownload("a"), b = cantDownload("b"), c = cantDownload("c");
  const ErrorPtr ab = std::make_shared<ResolutionError::Several>(a, std::vector{b});
  const ErrorPtr bc = std::make_shared<ResolutionError::Several>(b, std::vector{c});
  const std::vector<std::string> abc{a->message(), b->message(), c->message()};
  struct Case {
    std::string name;
    ErrorPtr head;
    std::vector<ErrorPtr> tail;
    std::vector<std::string> simple;
  };
  const std::vector<Case> cases = {
      {"one simple error", a, {}, {a->message()}},
      {"several, then one", ab, {c}, abc},
      {"one, then several", a, {bc}, abc},
      {"three simple errors", a, {b, c}, abc},
      {"several alone", ab, {}, {a->message(), b->message()}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const ErrorPtr folded = ResolutionError::from(k.head, k.tail);
    EXPECT_EQ(simpleMessages(folded), k.simple);
    if (k.simple.size() == 1) {
      EXPECT_EQ(folded, a);  // the very error, not wrapped
      continue;
    }
    auto several = std::dynamic_pointer_cast<const ResolutionError::Several>(folded);
    ASSERT_TRUE(several);
    std::string joined;
    for (std::size_t i = 0; i < k.simple.size(); ++i) joined += (i ? "\n" : "") + k.simple[i];
    EXPECT_EQ(several->message(), joined);
    EXPECT_TRUE(several->resolution().sameInstance(a->resolution()));
  }
}

TEST(ResolutionError, MessagesAndTextForms) {
  const resolution::Resolution r;
  struct Case {
    std::string name;
    std::shared_ptr<const PelorandError> error;
    std::string message;
    std::string typeName;
  };
  const std::vector<Case> cases = {
      {"two repositories, one two-line text", cantDownload("lib", {"central: not found", "local: bad\nfile"}),
       "Error downloading org:lib:1.0\n  central: not found\n  local: bad\n  file",
       "pelorand.error.ResolutionError$CantDownloadModule"},
      {"no repository texts", cantDownload("lib", {}), "Error downloading org:lib:1.0\n",
       "pelorand.error.ResolutionError$CantDownloadModule"},
      {"maximum iterations", std::make_shared<ResolutionError::MaximumIterationReached>(r),
       "Maximum number of iterations reached", "pelorand.error.ResolutionError$MaximumIterationReached"},
      {"several", std::make_shared<ResolutionError::Several>(cantDownload("a", {}), std::vector{cantDownload("b", {})}),
       "Error downloading org:a:1.0\n\nError downloading org:b:1.0\n", "pelorand.error.ResolutionError$Several"},
      {"relocation cycle",
       std::make_shared<ResolutionError::RelocationCycle>(
           r, std::vector<resolution::ProjectKey>{{moduleOf("org:x"), VersionConstraint("1.0")},
                                                  {moduleOf("org:y"), VersionConstraint("[1,2)")},
                                                  {moduleOf("org:x"), VersionConstraint("1.0")}}),
       "Relocation cycle: org:x:1.0 -> org:y:[1,2) -> org:x:1.0", "pelorand.error.ResolutionError$RelocationCycle"},
      {"conflicts of a resolution without any",
       std::make_shared<ResolutionError::ConflictingDependencies>(r, std::unordered_set<core::Dependency>{}),
       "Conflicting dependencies:\n", "pelorand.error.ResolutionError$ConflictingDependencies"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error->message(), c.message);
    EXPECT_EQ(std::string(c.error->what()), c.message);
    EXPECT_EQ(c.error->toString(), c.typeName + ": " + c.message);
    EXPECT_EQ(c.error->cause(), nullptr);
  }
}

TEST(FetchError, DownloadingArtifacts) {
  const auto first = cache::ArtifactError::downloadError("connection refused");
  const auto second = cache::ArtifactError::notFound("https://repo/b.jar");
  const cache::ArtifactError third =
      cache::ArtifactError::WrongChecksum{"SHA-1", "ab", "cd", "/c/https/repo/c.jar", "/c/https/repo/c.jar.sha1"};
  FetchError::DownloadingArtifacts two({
      {core::Artifact::apply("https://repo/a.jar"), first},
      {core::Artifact::apply("https://repo/b.jar"), second},
      {core::Artifact::apply("https://repo/c.jar"), third},
  });
  // Each line is the URL and the artifact error's exception message: its kind, then its detail.
  EXPECT_EQ(two.message(),
            "Error fetching artifacts:\n"
            "https://repo/a.jar: download error: connection refused\n"
            "https://repo/b.jar: not found: https://repo/b.jar\n"
            "https://repo/c.jar: wrong checksum: /c/https/repo/c.jar (expected SHA-1 cd in /c/https/repo/c.jar.sha1, "
            "got ab)\n");
  EXPECT_EQ(std::count(two.message().begin(), two.message().end(), '\n'), 4);
  auto cause = std::dynamic_pointer_cast<const cache::ArtifactException>(two.cause());
  ASSERT_TRUE(cause);
  EXPECT_EQ(cause->error(), first);
  EXPECT_EQ(two.toString(), "pelorand.error.FetchError$DownloadingArtifacts: " + two.message());

  FetchError::DownloadingArtifacts none({});
  EXPECT_EQ(none.message(), "Error fetching artifacts:\n");
  EXPECT_EQ(none.cause(), nullptr);
}

TEST(VariantErrors, TextFormsUnderTheErrorNamespace) {
  const auto m = moduleOf("org:lib");
  const core::VariantSelector::AttributesBased none = core::VariantSelector::AttributesBased::empty();
  const VariantError::Candidates onlyMarked{{core::Variant::Attributes("v"), {{"$z", "1"}, {"$a", "2"}}}};
  struct Case {
    VariantError error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {VariantError::NoVariantFound(m, version::Version("1.0"), none, onlyMarked),
       "pelorand.error.VariantError$NoVariantFound: No variant found in org:lib:1.0 for {  } among:\n"
       "v: {\n  $a: 2\n  $z: 1\n}"},
      {VariantError::FoundTooManyVariants(m, version::Version("1.0"), none, {}),
       "pelorand.error.VariantError$FoundTooManyVariants: Found too many variants in org:lib:1.0 for {  }:\n"},
      {VariantError::CannotFindEquivalentVariants(m, VersionConstraint("1.0"), core::Configuration("test")),
       "pelorand.error.VariantError$CannotFindEquivalentVariants: Cannot find equivalent variants for "
       "configuration test of org:lib:1.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.toString(), c.text);
}

using testing_support::ScopedEnv;

const char* kDiamondConflict =
    "project org:a:1.0\n  dep org:l:1.0\n  dep org:r:1.0\n"
    "project org:l:1.0\n  dep org:x:[1.0,2.0)\n"
    "project org:r:1.0\n  dep org:x:[3.0,4.0)\n"
    "project org:x:1.5\nproject org:x:3.5\n"
    "root org:a:1.0\nroot org:x:1.5\n";

const char* kCycleConflict =
    "project org:a:1.0\n  dep org:b:1.0\n  dep org:x:[1.0,2.0)\n"
    "project org:b:1.0\n  dep org:a:1.0\n  dep org:x:[3.0,4.0)\n"
    "project org:x:1.5\nproject org:x:3.5\n"
    "root org:a:1.0\n";

const char* kExclusion =
    "project org:a:1.0\n  dep org:b:1.0 compile exclude=org:x\n  dep org:x:2.0\n"
    "project org:b:1.0\n  dep org:x:1.0\n"
    "project org:x:1.0\nproject org:x:2.0\n"
    "root org:a:1.0\n";

// b asks for x 1.0; a imports a BOM of x 2.0 with strict versions endorsed, which makes its
// entries global overrides of a's project.
resolution::Resolution endorsed() {
  auto fixture = testing_support::parseGraphFixture(
      "project org:a:1.0\n  dep org:b:1.0\n  manage org:bom:1.0 import\n"
      "project org:bom:1.0\n  manage org:x:2.0\n"
      "project org:b:1.0\n  dep org:x:1.0\n"
      "project org:x:1.0\nproject org:x:2.0\n  dep org:z:1.0\nproject org:z:1.0\n"
      "root org:a:1.0\n");
  auto& repo = *fixture.repositories.front();
  for (const auto& p : repo.projects()) {
    if (p.module() != moduleOf("org:a")) continue;
    auto f = p.fields();
    for (auto& [variant, dependency] : f.dependencyManagement0) dependency = dependency.withEndorseStrictVersions(true);
    repo.add(core::Project(std::move(f)));
  }
  return testing_support::resolveFixture(fixture);
}

TEST(ConflictingDependencies, ReportsMatchTheirGoldenTexts) {
  struct Case {
    std::string name;
    std::function<std::string(const util::Print::Colors&)> report;
  };
  auto ofResolution = [](const char* text) {
    return [r = resolveText(text)](const util::Print::Colors& colors) {
      EXPECT_FALSE(r.conflicts().empty());
      return ResolutionError::conflictingDependenciesErrorMessage(r, colors);
    };
  };
  // Trees the report draws as they are given, excluded edges and all.
  auto ofTrees = [](resolution::Resolution r, bool withExclusions, std::string module = "org:x") {
    return [r, withExclusions, module](const util::Print::Colors& colors) {
      return ResolutionError::conflictingDependenciesReport(
          ReverseModuleTree::apply(r, std::vector{moduleOf(module)}, withExclusions), colors);
    };
  };
  const std::vector<Case> cases = {
      {"diamond", ofResolution(kDiamondConflict)},
      {"cycle", ofResolution(kCycleConflict)},
      {"exclusion", ofTrees(resolveText(kExclusion), true)},
      {"endorsed", ofTrees(endorsed(), false)},
      // x asks for z; of x's dependees, a's endorsement is not drawn below x.
      {"endorsed-below", ofTrees(endorsed(), false, "org:z")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = c.report(util::Print::Colors::plain());
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    expectGolden(fs::path(VORN_TESTDATA) / (c.name + ".txt"), plain);
    expectGolden(fs::path(VORN_TESTDATA) / (c.name + ".ansi.txt"), c.report(util::Print::Colors::ansi()));
  }
}

TEST(ConflictingDependencies, ColoursAreReadWhenTheErrorIsBuilt) {
  const auto r = resolveText(kDiamondConflict);
  std::optional<ResolutionError::ConflictingDependencies> off, on;
  {
    ScopedEnv emacs("INSIDE_EMACS", "1");
    off.emplace(r, r.conflicts());
  }
  {
    ScopedEnv emacs("INSIDE_EMACS", std::nullopt);
    ScopedEnv progress("PELORAND_PROGRESS", "true");
    on.emplace(r, r.conflicts());
  }
  EXPECT_EQ(off->message(), ResolutionError::conflictingDependenciesErrorMessage(r, util::Print::Colors::plain()));
  EXPECT_EQ(on->message(), ResolutionError::conflictingDependenciesErrorMessage(r, util::Print::Colors::ansi()));
  EXPECT_NE(on->message().find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(off->dependencies(), r.conflicts());
}

}  // namespace
}  // namespace pelorand::error
