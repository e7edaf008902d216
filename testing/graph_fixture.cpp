#include "testing/graph_fixture.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace testing_support {

using pelorand::core::Configuration;
using pelorand::core::Dependency;
using pelorand::core::Module;
using pelorand::core::Project;
using pelorand::core::Variant;
using pelorand::version::Version;
using pelorand::version::VersionConstraint;

namespace {

std::vector<std::string> words(std::string_view line) {
  std::vector<std::string> out;
  std::istringstream in{std::string(line)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto at = text.find(sep, start);
    out.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

struct Coords {
  std::string module;
  std::string version;
};

Coords coords(std::string_view text) {
  auto first = text.find(':');
  auto second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) throw std::invalid_argument("not org:name:version: " + std::string(text));
  return {std::string(text.substr(0, second)), std::string(text.substr(second + 1))};
}

Project emptyProject(const Module& module, const std::string& version) {
  return Project(Project::Fields{.module = module,
                                 .version0 = Version(version),
                                 .dependencies0 = {},
                                 .configurations = mavenConfigurations(),
                                 .parent0 = std::nullopt,
                                 .dependencyManagement0 = {},
                                 .properties = {},
                                 .profiles = {},
                                 .versions = std::nullopt,
                                 .snapshotVersioning = std::nullopt,
                                 .packagingOpt = std::nullopt,
                                 .relocated = false,
                                 .actualVersionOpt0 = std::nullopt,
                                 .publications0 = {},
                                 .info = pelorand::core::Info::empty(),
                                 .overrides = pelorand::core::Overrides::empty(),
                                 .variants = {},
                                 .variantPublications = {}});
}

// "dep org:b:1.0 compile optional nontransitive exclude=org:x" → (scope, dependency).
std::pair<Variant, Dependency> entry(const std::vector<std::string>& w) {
  if (w.size() < 2) throw std::invalid_argument("an entry needs coordinates");
  Coords c = coords(w[1]);
  std::string scope = "compile";
  bool optional = false;
  bool transitive = true;
  pelorand::core::ExclusionSet exclusions;
  for (std::size_t i = 2; i < w.size(); ++i) {
    if (w[i] == "optional") {
      optional = true;
    } else if (w[i] == "nontransitive") {
      transitive = false;
    } else if (w[i].starts_with("exclude=")) {
      for (const auto& e : split(std::string_view(w[i]).substr(8), ',')) {
        auto colon = e.find(':');
        exclusions.emplace(pelorand::core::Organization(e.substr(0, colon)),
                           pelorand::core::ModuleName(e.substr(colon + 1)));
      }
    } else {
      scope = w[i];
    }
  }
  Dependency d = Dependency::apply(moduleOf(c.module), VersionConstraint::apply(c.version),
                                   pelorand::core::VariantSelector::emptyConfiguration(),
                                   pelorand::core::MinimizedExclusions::apply(exclusions),
                                   pelorand::core::Publication::empty(), optional, transitive);
  return {Variant(Variant::Configuration(Configuration(scope))), d};
}

struct ProjectDraft {
  Module module;
  std::string version;
  Project::Dependencies dependencies;
  Project::Dependencies management;
  Project::Properties properties;
  std::optional<Project::Parent> parent;

  Project build() const {
    Project p = emptyProject(module, version)
                    .withDependencies0(dependencies)
                    .withDependencyManagement0(management)
                    .withProperties(properties);
    if (!parent) return p;
    auto f = p.fields();
    f.parent0 = parent;
    return Project(std::move(f));
  }
};

}  // namespace

Module moduleOf(std::string_view text) {
  auto colon = text.find(':');
  if (colon == std::string_view::npos) throw std::invalid_argument("not org:name: " + std::string(text));
  return Module::apply(pelorand::core::Organization(text.substr(0, colon)),
                       pelorand::core::ModuleName(text.substr(colon + 1)));
}

Dependency dependencyOf(std::string_view text, std::string_view configuration) {
  Coords c = coords(text);
  return Dependency::apply(moduleOf(c.module), VersionConstraint::apply(c.version),
                           pelorand::core::VariantSelector::ConfigurationBased(Configuration(configuration)),
                           pelorand::core::MinimizedExclusions::zero(), pelorand::core::Publication::empty(), false,
                           true);
}

Project::Configurations mavenConfigurations() {
  return {{Configuration("compile"), {}},
          {Configuration("runtime"), {Configuration("compile")}},
          {Configuration("default"), {Configuration("runtime")}},
          {Configuration("test"), {Configuration("runtime")}},
          {Configuration("optional"), {Configuration("default")}}};
}

Project projectOf(std::string_view text, Project::Dependencies dependencies) {
  Coords c = coords(text);
  return emptyProject(moduleOf(c.module), c.version).withDependencies0(std::move(dependencies));
}

std::string coordsOf(const Dependency& d) { return d.module().repr() + ":" + d.versionConstraint().asString(); }

std::vector<std::shared_ptr<const pelorand::core::Repository>> GraphFixture::contract() const {
  return {repositories.begin(), repositories.end()};
}

int GraphFixture::findCalls() const {
  int n = 0;
  for (const auto& r : repositories) n += r->findCalls();
  return n;
}

GraphFixture parseGraphFixture(std::string_view text) {
  GraphFixture out;
  std::shared_ptr<MemoryRepository> repo;
  std::optional<ProjectDraft> draft;
  auto flush = [&] {
    if (draft) repo->add(draft->build());
    draft.reset();
  };
  auto current = [&]() -> MemoryRepository& {
    if (!repo) {
      repo = MemoryRepository::create("fixture");
      out.repositories.push_back(repo);
    }
    return *repo;
  };
  int number = 0;
  for (const auto& raw : split(text, '\n')) {
    ++number;
    std::string_view line = raw;
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    auto w = words(line);
    if (w.empty()) continue;
    const bool indented = line.front() == ' ' || line.front() == '\t';
    try {
      if (indented) {
        if (!draft) throw std::invalid_argument("indented line outside a project");
        if (w[0] == "dep") {
          draft->dependencies.push_back(entry(w));
        } else if (w[0] == "manage") {
          draft->management.push_back(entry(w));
        } else if (w[0] == "parent" && w.size() == 2) {
          Coords c = coords(w[1]);
          draft->parent = Project::Parent(moduleOf(c.module), Version(c.version));
        } else if (w[0] == "property" && w.size() == 2) {
          auto eq = w[1].find('=');
          draft->properties.emplace_back(w[1].substr(0, eq), eq == std::string::npos ? "" : w[1].substr(eq + 1));
        } else {
          throw std::invalid_argument("unknown project line");
        }
        continue;
      }
      flush();
      if (w[0] == "repo" && w.size() == 2) {
        repo = MemoryRepository::create(w[1]);
        out.repositories.push_back(repo);
      } else if (w[0] == "project" && w.size() == 2) {
        current();
        Coords c = coords(w[1]);
        draft = ProjectDraft{moduleOf(c.module), c.version, {}, {}, {}, std::nullopt};
      } else if (w[0] == "listing" && w.size() >= 2) {
        std::string latest, release;
        std::vector<Version> available;
        for (std::size_t i = 2; i < w.size(); ++i) {
          auto eq = w[i].find('=');
          std::string k = w[i].substr(0, eq), v = w[i].substr(eq + 1);
          if (k == "latest") latest = v;
          else if (k == "release") release = v;
          else if (k == "versions") for (const auto& x : split(v, ',')) available.emplace_back(x);
          else throw std::invalid_argument("unknown listing field " + k);
        }
        current().setListing(moduleOf(w[1]),
                             pelorand::core::Versions(Version(latest), Version(release), available, std::nullopt));
      } else if (w[0] == "fail" && w.size() >= 3) {
        Coords c = coords(w[1]);
        std::string message;
        for (std::size_t i = 2; i < w.size(); ++i) message += (i > 2 ? " " : "") + w[i];
        current().failFind(moduleOf(c.module), c.version == "*" ? "" : c.version, message);
      } else if (w[0] == "root" && (w.size() == 2 || w.size() == 3)) {
        out.roots.push_back(dependencyOf(w[1], w.size() == 3 ? w[2] : ""));
      } else if (w[0] == "bom" && w.size() == 2) {
        Coords c = coords(w[1]);
        out.boms.emplace_back(moduleOf(c.module), VersionConstraint::apply(c.version), Configuration(""), false);
      } else {
        throw std::invalid_argument("unknown line");
      }
    } catch (const std::invalid_argument& e) {
      throw std::invalid_argument("line " + std::to_string(number) + ": " + e.what() + ": " + raw);
    }
  }
  flush();
  current();
  return out;
}

std::vector<std::filesystem::path> graphFixtureFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> graphs;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".graph") graphs.push_back(e.path());
  }
  std::sort(graphs.begin(), graphs.end());
  return graphs;
}

}  // namespace testing_support
