// One resolve and fetch through the front door, as a whole process, for
// bench/front_door_fetch.sh: prints the number of files and then the files, in class-path
// order. The cache is the one PELORAND_CACHE names. The calling thread runs the steps itself:
// a warm run needs no other thread, and what must be downloaded goes to the cache's own
// download pool as before.
//
//   PELORAND_CACHE=/tmp/c front_door_fetch http://127.0.0.1:8080/maven2 org.apache.maven:maven-core:3.8.7
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "bench/coordinates.h"
#include "pelorand/api/fetch.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/api/raised.h"
#include "pelorand/util/async/in_place_executor.h"

int main(int argc, char** argv) {
  using namespace pelorand;
  if (argc != 3) {
    std::fprintf(stderr, "usage: front_door_fetch <repository> <org:name:version>\n");
    return 2;
  }
  const std::string coords = argv[2];
  const auto dependency = bench::dependencyOf(coords);
  if (!dependency) return 2;
  try {
    auto cache = cache::FileCache::apply();
    if (!cache) {
      std::fprintf(stderr, "%s\n", cache.error().message().c_str());
      return 1;
    }
    auto result = Fetch::apply(*cache)
                      .withRepositories({maven::MavenRepository::apply(argv[1])})
                      .withDependencies({*dependency})
                      .ioResult()
                      .unsafeRun(util::InPlaceExecutor::instance());
    const auto files = result.files();
    std::printf("files %zu\n", files.size());
    for (const auto& f : files) std::printf("%s\n", f.c_str());
    // The task is complete, so nothing is left to write: the process ends once its output
    // is out, without freeing what the exit frees anyway or waiting for idle pool threads.
    std::fflush(stdout);
    std::_Exit(0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
