// Resolves Maven coordinates from a local Maven repository folder through the Maven
// repository, the engine and the POM readers, and prints each resolution's module:version
// list (classpath order, each once) and, for the first coordinates, the median time of
// repeated in-process resolutions. Used by bench/maven_resolve.sh.
//
//   maven_resolve_bench /usr/share/maven-repo 20 org.apache.maven:maven-core:3.8.7 ...
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/arguments.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "pelorand/util/async/thread_pool.h"

namespace {

using namespace pelorand;

// The artifact is a reference valid for the call only, so its URL is copied into the task, which
// opens the file when it runs. Failures come back as the error side of the result rather than as
// exceptions.
core::Fetch fileFetch() {
  using Either = std::expected<std::string, std::string>;
  return [](const core::Artifact& artifact) {
    std::string url = artifact.url();
    return util::EitherT<std::string, std::string>(util::Task<Either>::delay([url]() -> Either {
      if (!url.starts_with("file://") || url.ends_with('/')) return std::unexpected("not a file: " + url);
      std::ifstream in(url.substr(7), std::ios::binary);
      if (!in) return std::unexpected("not found: " + url);
      std::ostringstream text;
      // An empty file adds no characters and still gives an empty string as a success, not an
      // error.
      text << in.rdbuf();
      return text.str();
    }));
  };
}

// Splits at the colons and insists on exactly three parts: "a:b:1" passes, while "a:b" and
// "a:b:1:x" throw. "a:b:" throws too, since getline yields no empty part after a last colon. main
// catches the exception and exits with 1.
core::Dependency rootOf(const std::string& coordinates) {
  std::vector<std::string> parts;
  std::stringstream in(coordinates);
  for (std::string p; std::getline(in, p, ':');) parts.push_back(p);
  if (parts.size() != 3) throw std::invalid_argument("expected org:name:version, got " + coordinates);
  return core::Dependency::apply(core::Module::apply(core::Organization(parts[0]), core::ModuleName(parts[1])),
                                 version::VersionConstraint::apply(parts[2]),
                                 core::VariantSelector::ConfigurationBased(core::Configuration("")),
                                 core::MinimizedExclusions::zero(), core::Publication::empty(), false, true);
}

// Builds a new fetch function and a new process for each call, so no process state passes from one
// run to the next. The repository object and the pool are shared by the runs.
resolution::Resolution resolve(const std::shared_ptr<const maven::MavenRepository>& repo, const core::Dependency& root,
                               util::ThreadPool& pool) {
  auto fetch = resolution::ResolutionProcess::fetch0({repo}, fileFetch(), {});
  return resolution::ResolutionProcess::apply(resolution::Resolution().withRootDependencies({root}))
      .run0(fetch, 200)
      .unsafeRun(pool);
}

// Removes duplicates by the printed text and keeps the place of the first occurrence: a:1, b:2,
// a:1 becomes a:1, b:2.
std::vector<std::string> moduleVersions(const resolution::Resolution& r) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& d : r.orderedDependencies()) {
    std::string text = d.module().repr() + ":" + d.versionConstraint().asString();
    // insert copies the text into the set, so moving it into the list afterwards leaves the set's
    // entry intact.
    if (seen.insert(text).second) out.push_back(std::move(text));
  }
  return out;
}

}  // namespace

// Exit codes: 2 for wrong arguments, 1 for an exception. Errors inside a resolution are printed
// and do not change the exit code.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <repository folder> <repeats> <org:name:version>...\n", argv[0]);
    return 2;
  }
  try {
    // One pool serves all the resolutions, which keeps the construction of the pool out of the
    // timings.
    util::ThreadPool pool(4, "bench-fetch");
    auto repo = maven::MavenRepository::apply(std::string("file://") + argv[1]);
    const auto repeatsArg = bench::positiveCount(argv[2]);
    if (!repeatsArg) {
      std::fprintf(stderr, "repeats must be a positive count, not %s\n", argv[2]);
      return 2;
    }
    const int repeats = *repeatsArg;
    for (int i = 3; i < argc; ++i) {
      const core::Dependency root = rootOf(argv[i]);
      std::vector<std::string> list;
      {
        // Gone before the timed runs: a process resolves once, and a finished resolution
        // kept alive would hold equal values in the interning tables that no user's run meets.
        resolution::Resolution r = resolve(repo, root, pool);
        // The list is declared outside the block because its size is needed after the resolution
        // is gone, to check the timed runs and to compute the rate.
        list = moduleVersions(r);
        std::printf("list %s done=%s errors=%zu\n", argv[i], r.isDone() ? "true" : "false", r.errors0().size());
        for (const auto& line : list) std::printf("  %s\n", line.c_str());
        for (const auto& [key, errors] : r.errors0()) {
          for (const auto& e : errors) {
            std::printf("error %s:%s %s\n", key.first.repr().c_str(), key.second.asString().c_str(), e.c_str());
          }
        }
      }
      // Index 3 is the first coordinates, the only ones timed. With a repeat count of 1 nothing is
      // timed and just the lists are printed.
      if (i != 3 || repeats < 2) continue;
      std::vector<double> ms;
      for (int k = 0; k < repeats; ++k) {
        auto start = std::chrono::steady_clock::now();
        resolution::Resolution again = resolve(repo, root, pool);
        // The clock is read before the check below and before the resolution is destroyed, so
        // neither is part of the measured time.
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // Only the number of modules is compared with the first run. A different number throws,
        // which ends the program without a time line.
        if (moduleVersions(again).size() != list.size()) throw std::runtime_error("resolutions differ");
      }
      std::sort(ms.begin(), ms.end());
      // For an even number of runs this is the upper of the two middle values: with 20 runs, index
      // 10 is the eleventh smallest.
      const double median = ms[ms.size() / 2];
      // The median is in milliseconds, hence the factor 1000: 50 modules in 25 ms are 2000 modules
      // per second.
      std::printf("time %s median_ms=%.2f modules=%zu modules_per_s=%.0f runs=%d\n", argv[i], median, list.size(),
                  static_cast<double>(list.size()) * 1000.0 / median, repeats);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
