// Both POM readers over every POM of the system's Maven repository folder: the streaming
// reader reads each one, and the tree reader gives the same project once the fields in which
// the two readers differ on purpose are brought to one form.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "pelorand/util/record/text_form.h"
#include "pelorand/maven/pom.h"
#include "pelorand/maven/pom_parser.h"
#include "pelorand/util/xml/xml_parse.h"
#include "testing/temp_dir.h"

namespace pelorand::maven {
namespace {

namespace fs = std::filesystem;
using core::Project;

// A machine without this folder skips the test instead of failing it.
const fs::path kRepository = "/usr/share/maven-repo";

// Links are resolved to canonical paths and collected in a set, so a POM reachable by several
// links is compared once, and the files come in sorted order.
std::vector<fs::path> corpus() {
  std::set<fs::path> found;
  std::error_code ec;
  auto options = fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied;
  // The error-code overloads keep file system errors from throwing. When a step of the walk fails,
  // the loop ends with the files found up to then.
  for (fs::recursive_directory_iterator it(kRepository, options, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".pom" && it->is_regular_file(ec)) found.insert(fs::canonical(it->path(), ec));
  }
  return {found.begin(), found.end()};
}

// Strips every byte up to 0x20, blanks and control characters alike. The cast matters where char
// is signed: a UTF-8 byte such as 0xC3 would be negative there and be stripped as well.
std::string trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return std::string(s);
}

// Trimmed, and absent when nothing is left.
std::optional<std::string> trimOpt(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  std::string t = trim(*s);
  if (t.empty()) return std::nullopt;
  return t;
}

// Scope, type and classifier trimmed: the tree reader keeps the blanks around them.
core::Dependency normalise(const core::Dependency& d) {
  return d.withAttributes(core::Attributes(core::Type(trim(d.publication().type().value())),
                                           core::Classifier(trim(d.publication().classifier().value()))));
}
// Chosen for the lists of a profile, whose keys are plain configurations; the Variant overload
// below serves the project's own lists.
core::Configuration normalise(const core::Configuration& c) { return core::Configuration(trim(c.value())); }
core::Variant normalise(const core::Variant& v) {
  // Only a configuration holds scope text to trim; another kind of variant passes unchanged.
  if (const auto* c = v.configuration()) return core::Variant::Configuration(normalise(c->configuration()));
  return v;
}
// Order and duplicates stay, so the readers must agree on both. The key overloads have to be
// declared above this template: they live in another namespace than their argument types, and a
// later declaration would not be found.
template <class K>
std::vector<std::pair<K, core::Dependency>> normalise(const std::vector<std::pair<K, core::Dependency>>& list) {
  std::vector<std::pair<K, core::Dependency>> out;
  for (const auto& [k, d] : list) out.emplace_back(normalise(k), normalise(d));
  return out;
}

// The jdk rule is passed on as it is, so there the readers must match exactly.
core::Activation normalise(const core::Activation& a) {
  std::vector<core::Activation::Property> properties;
  for (const auto& [name, value] : a.properties()) {
    // A property whose name is blank is dropped, while one with a blank value stays, its value
    // absent.
    if (std::string n = trim(name); !n.empty()) properties.emplace_back(n, trimOpt(value));
  }
  std::set<std::string> families;
  for (const std::string& f : a.os().families()) {
    if (std::string t = trim(f); !t.empty()) families.insert(t);
  }
  return core::Activation(std::move(properties),
                          core::Activation::Os(trimOpt(a.os().arch()), std::move(families), trimOpt(a.os().name()),
                                               trimOpt(a.os().version())),
                          a.jdk());
}

// The common form of the fields in which the readers differ on purpose: texts trimmed and
// empty ones absent, licenses without name dropped and without distribution or comments, no
// developers, no empty scm.
Project normalise(const Project& p) {
  // Starts from a copy of all fields: whatever is not rewritten below is compared exactly as read.
  Project::Fields f = p.fields();
  std::vector<core::Info::License> licenses;
  for (const core::Info::License& l : p.info().licenseInfo()) {
    if (std::string name = trim(l.name); !name.empty()) licenses.push_back({name, trimOpt(l.url), {}, {}});
  }
  std::optional<core::Info::Scm> scm;
  if (const auto& s = p.info().scm()) {
    core::Info::Scm t{trimOpt(s->url), trimOpt(s->connection), trimOpt(s->developerConnection)};
    // The streaming handlers store an scm for every scm element, even one without children; here
    // such an empty one becomes absent.
    if (t.url || t.connection || t.developerConnection) scm = t;
  }
  f.info = core::Info(trim(p.info().description()), trim(p.info().homePage()), {}, std::nullopt, scm, licenses);
  if (f.packagingOpt) {
    const std::string t = trim(f.packagingOpt->value());
    f.packagingOpt = t.empty() ? std::nullopt : std::optional(core::Type(t));
  }
  // Only values are trimmed. Names, order and repeated entries of this list still have to match.
  for (auto& [name, value] : f.properties) value = trim(value);
  f.dependencies0 = normalise(f.dependencies0);
  f.dependencyManagement0 = normalise(f.dependencyManagement0);
  for (core::Profile& profile : f.profiles) {
    std::map<std::string, std::string> properties;
    for (const auto& [k, v] : profile.properties()) properties[k] = trim(v);
    // A profile is rebuilt whole from its trimmed parts and replaces the old one in place.
    profile = core::Profile(trim(profile.id()), profile.activeByDefault(), normalise(profile.activation()),
                            normalise(profile.dependencies()), normalise(profile.dependencyManagement()),
                            std::move(properties));
  }
  return Project(std::move(f));
}

// The fields in which two projects differ, with both values, for a readable failure.
std::string difference(const Project& a, const Project& b) {
  std::string out;
  auto field = [&](const char* name, const auto& x, const auto& y) {
    // Labels the first argument as streaming and the second as tree, so callers must pass the
    // projects in that order.
    if (!(x == y)) out += std::string(name) + ":\n  streaming " + util::text::show(x) + "\n  tree      " + util::text::show(y) + "\n";
  };
  field("module", a.module(), b.module());
  field("version0", a.version0(), b.version0());
  field("dependencies0", a.dependencies0(), b.dependencies0());
  field("parent0", a.parent0(), b.parent0());
  field("dependencyManagement0", a.dependencyManagement0(), b.dependencyManagement0());
  field("properties", a.properties(), b.properties());
  field("profiles", a.profiles(), b.profiles());
  field("packagingOpt", a.packagingOpt(), b.packagingOpt());
  field("relocated", a.relocated(), b.relocated());
  field("info", a.info(), b.info());
  // Reached with nothing collected when the projects are unequal in a field not listed above.
  return out.empty() ? "(another field)" : out;
}

TEST(PomCorpus, BothReadersAgreeOnEveryRepositoryPom) {
  if (!fs::is_directory(kRepository)) GTEST_SKIP() << kRepository << " is absent";
  const std::vector<fs::path> files = corpus();
  // A folder that holds no POM fails the test, which would otherwise pass without comparing
  // anything.
  ASSERT_FALSE(files.empty()) << "no POM under " << kRepository;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::string text = testing_support::readFile(file);

    // One parser for each file, as the values read gather in it until project() is called.
    PomParser parser;
    ASSERT_NO_THROW(util::compatibility::xmlParseSax(text, parser));
    auto streamed = parser.project();
    ASSERT_TRUE(streamed) << streamed.error();

    auto root = util::compatibility::xmlParseDom(text);
    ASSERT_TRUE(root) << root.error();
    // The tree reader is handed the root element itself, so its name is checked here.
    ASSERT_EQ((*root)->label(), "project");
    auto tree = Pom::project(**root);
    ASSERT_TRUE(tree) << tree.error();

    // Both sides go through the same normalisation, after each reader has succeeded on its own.
    const Project a = normalise(*streamed);
    const Project b = normalise(*tree);
    EXPECT_EQ(a, b) << difference(a, b);
  }
}

}  // namespace
}  // namespace pelorand::maven
