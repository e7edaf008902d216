// One resolve and fetch through the front door, as a whole process, for
// bench/front_door_fetch.sh: prints the number of files and then the files, in class-path
// order. The cache is the one PELORAND_CACHE names.
//
//   PELORAND_CACHE=/tmp/c front_door_fetch http://127.0.0.1:8080/maven2 org.apache.maven:maven-core:3.8.7
#include <cstdio>
#include <exception>
#include <string>

#include "bench/coordinates.h"
#include "pelorand/api/fetch.h"
#include "pelorand/maven/maven_repository.h"
#include "pelorand/api/raised.h"
#include "pelorand/util/async/thread_pool.h"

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
    util::ThreadPool pool(4, "fetch-bench");
    auto result = Fetch::apply(*cache)
                      .withRepositories({maven::MavenRepository::apply(argv[1])})
                      .withDependencies({*dependency})
                      .ioResult()
                      .unsafeRun(pool);
    const auto files = result.files();
    std::printf("files %zu\n", files.size());
    for (const auto& f : files) std::printf("%s\n", f.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
