// The floor under a resolution from a local Maven repository folder: reading and parsing,
// with our streaming POM reader, exactly the files that one resolution of the coordinates
// asks for, and nothing else. One resolution runs first with a fetch function that records
// every file it is asked for; then the same files are read (and the POMs parsed) again and
// again and the median printed. bench/maven_resolve.sh divides the in-process resolution
// time by it.
//
//   maven_read_limit_bench /usr/share/maven-repo 20 org.apache.maven:maven-core:3.8.7
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/arguments.h"
#include "bench/coordinates.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/maven/pom_parser.h"
#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "pelorand/util/async/thread_pool.h"
#include "pelorand/util/xml/xml_parse.h"

namespace {

using namespace pelorand;
using Either = std::expected<std::string, std::string>;

// What maven_resolve_bench's fetch function does for one URL: the whole file, or an error.
Either readUrl(const std::string& url) {
  if (!url.starts_with("file://") || url.ends_with('/')) return std::unexpected("not a file: " + url);
  std::ifstream in(url.substr(7), std::ios::binary);
  if (!in) return std::unexpected("not found: " + url);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Recorder {
  std::mutex mutex;
  std::vector<std::string> urls;
};

core::Fetch recordingFetch(std::shared_ptr<Recorder> recorder) {
  return [recorder](const core::Artifact& artifact) {
    std::string url = artifact.url();
    {
      std::lock_guard lock(recorder->mutex);
      recorder->urls.push_back(url);
    }
    return util::EitherT<std::string, std::string>(util::Task<Either>::delay([url] { return readUrl(url); }));
  };
}

// One pass: every recorded file read, every POM among them parsed into a project.
std::size_t readAndParse(const std::vector<std::string>& urls) {
  std::size_t projects = 0;
  for (const std::string& url : urls) {
    Either text = readUrl(url);
    if (!text || !url.ends_with(".pom")) continue;
    maven::PomParser parser;
    try {
      util::compatibility::xmlParseSax(*text, parser);
    } catch (const util::XmlParseError&) {
      continue;
    }
    if (parser.project()) ++projects;
  }
  return projects;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <repository folder> <repeats> <org:name:version>\n", argv[0]);
    return 2;
  }
  try {
    auto coords = bench::dependencyOf(argv[3]);
    if (!coords) return 2;
    // The root exactly as maven_resolve_bench builds it.
    const auto root = core::Dependency::apply(coords->module(), coords->versionConstraint(),
                                              core::VariantSelector::ConfigurationBased(core::Configuration("")),
                                              core::MinimizedExclusions::zero(), core::Publication::empty(), false, true);
    const auto repeatsArg = bench::positiveCount(argv[2]);
    if (!repeatsArg) {
      std::fprintf(stderr, "repeats must be a positive count, not %s\n", argv[2]);
      return 2;
    }
    const int repeats = *repeatsArg;
    util::ThreadPool pool(4, "bench-fetch");
    auto repo = maven::MavenRepository::apply(std::string("file://") + argv[1]);
    auto recorder = std::make_shared<Recorder>();
    auto fetch = resolution::ResolutionProcess::fetch0({repo}, recordingFetch(recorder), {});
    // Gone before the timed passes, as in maven_resolve_bench: no finished resolution holds
    // values in the interning tables while the POMs are parsed again.
    const bool done = resolution::ResolutionProcess::apply(resolution::Resolution().withRootDependencies({root}))
                          .run0(fetch, 200)
                          .unsafeRun(pool)
                          .isDone();
    if (!done) throw std::runtime_error("the resolution did not finish");
    const std::vector<std::string> urls = recorder->urls;
    std::size_t poms = 0;
    for (const auto& u : urls) poms += u.ends_with(".pom") ? 1 : 0;

    std::vector<double> ms;
    std::size_t projects = 0;
    for (int k = 0; k < repeats; ++k) {
      auto start = std::chrono::steady_clock::now();
      projects = readAndParse(urls);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("limit %s median_ms=%.3f files=%zu poms=%zu projects=%zu runs=%d\n", argv[3], ms[ms.size() / 2],
                urls.size(), poms, projects, repeats);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  return 0;
}
