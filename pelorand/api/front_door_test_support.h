// Shared set-up of the front door's tests: the process's settings point at a temporary
// folder before anything reads them, a fresh cache per test, POM files for a file:
// repository, a logger that counts its brackets, and the pool the runners are given.
#pragma once

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "pelorand/cache/base/cache_logger.h"
#include "pelorand/cache/file/file_cache.h"
#include "pelorand/core/dependency.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/util/async/thread_pool.h"
#include "testing/temp_dir.h"

namespace pelorand::testsupport {

// The default repository list of the tests' processes: a file: folder that holds nothing.
inline constexpr const char* kDefaultRepository = "file:///nonexistent/pelorand-test-defaults";

// Settings are read once per process: point them away from the user's folders and the
// network first, unless this is a child test process whose parent gave it its settings.
inline constexpr const char* kChildSettings = "PELORAND_TEST_CHILD_SETTINGS";
inline const bool kSettings = [] {
  if (std::getenv(kChildSettings) != nullptr) return true;
  static testing_support::TempDir home;
  ::setenv("PELORAND_REPOSITORIES", kDefaultRepository, 1);
  ::unsetenv("PELORAND_MIRRORS");
  ::unsetenv("PELORAND_EXTRA_MIRRORS");
  ::setenv("PELORAND_CACHE", (home.path() / "cache").c_str(), 1);
  ::setenv("PELORAND_CONFIG_DIR", (home.path() / "config").c_str(), 1);
  ::setenv("BRONDEL_CONFIG", (home.path() / "brondel.json").c_str(), 1);
  return true;
}();

inline util::ThreadPool& runner() {
  static util::ThreadPool p(4, "front-test");
  return p;
}

class CountingLogger final : public cache::CacheLogger {
 public:
  using CacheLogger::init;
  void init(std::optional<std::int32_t>) override { ++inits; }
  void stop() override { ++stops; }
  std::atomic<int> inits{0};
  std::atomic<int> stops{0};
};

inline cache::FileCache cacheAt(const std::filesystem::path& root) {
  auto cache = cache::FileCache::apply(root);
  if (!cache) throw std::runtime_error(cache.error().message());
  return *cache;
}

inline std::string pom(const std::string& coords, const std::string& body = "") {
  auto first = coords.find(':');
  auto second = coords.find(':', first + 1);
  return "<project><modelVersion>4.0.0</modelVersion><groupId>" + coords.substr(0, first) + "</groupId><artifactId>" +
         coords.substr(first + 1, second - first - 1) + "</artifactId><version>" + coords.substr(second + 1) +
         "</version>" + body + "</project>";
}

// "<dependency>" elements of "org:name:version[:scope[:optional]]".
inline std::string deps(std::initializer_list<std::string> list) {
  std::string out = "<dependencies>";
  for (const auto& coords : list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = coords.find(':', start)) != std::string::npos; start = end + 1) {
      parts.push_back(coords.substr(start, end - start));
    }
    parts.push_back(coords.substr(start));
    out += "<dependency><groupId>" + parts[0] + "</groupId><artifactId>" + parts[1] + "</artifactId><version>" +
           parts[2] + "</version>";
    if (parts.size() > 3 && !parts[3].empty()) out += "<scope>" + parts[3] + "</scope>";
    if (parts.size() > 4) out += "<optional>true</optional>";
    out += "</dependency>";
  }
  return out + "</dependencies>";
}

// A file: Maven repository in `dir`; `publish` writes a POM and its jar.
class FileRepo {
 public:
  explicit FileRepo(const testing_support::TempDir& dir, std::string sub = "repo") : dir_(dir), sub_(std::move(sub)) {}
  void publish(const std::string& coords, const std::string& body = "", bool jar = true) const {
    auto first = coords.find(':');
    auto second = coords.find(':', first + 1);
    std::string org = coords.substr(0, first);
    for (auto& c : org) c = c == '.' ? '/' : c;
    const std::string name = coords.substr(first + 1, second - first - 1);
    const std::string version = coords.substr(second + 1);
    const std::string base = sub_ + "/" + org + "/" + name + "/" + version + "/" + name + "-" + version;
    dir_.write(base + ".pom", pom(coords, body));
    if (jar) dir_.write(base + ".jar", "jar of " + coords);
  }
  std::string root() const { return "file://" + (dir_.path() / sub_).string(); }
  std::shared_ptr<const maven::MavenRepository> repository() const { return maven::MavenRepository::apply(root()); }

 private:
  const testing_support::TempDir& dir_;
  std::string sub_;
};

inline core::Dependency dep(const std::string& coords) {
  auto first = coords.find(':');
  auto second = coords.find(':', first + 1);
  return core::Dependency::apply(
      core::Module::apply(core::Organization(coords.substr(0, first)),
                          core::ModuleName(coords.substr(first + 1, second - first - 1))),
      version::VersionConstraint::apply(coords.substr(second + 1)));
}

}  // namespace pelorand::testsupport
