// The generated Ivy repository of bench/ivy_resolve.sh and one resolve and fetch from it
// through the front door, as a whole process.
//
//   ivy_resolve generate <folder> <modules>
//     writes <modules> modules in the default Ivy layout (an ivy.xml and a jar each, with
//     ".sha1" files beside them); module i depends on 2i+1, 2i+2 and i+3 when they exist,
//     so that module 0 reaches every other one, many of them by more than one path.
//   PELORAND_CACHE=/tmp/c ivy_resolve resolve file:///tmp/tree org.bench.g0:m0:1.0
//     prints "modules N", "files N" and then the files, in class-path order.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "bench/arguments.h"
#include "bench/coordinates.h"
#include "pelorand/cache/file/file_cache.h"
#include "pelorand/api/fetch.h"
#include "pelorand/ivy/ivy_repository.h"
#include "pelorand/util/async/thread_pool.h"

namespace {

namespace fs = std::filesystem;
using namespace pelorand;

std::string organisation(int i) { return "org.bench.g" + std::to_string(i % 10); }
std::string name(int i) { return "m" + std::to_string(i); }

void writeWithSha1(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
  std::string hex;
  for (unsigned char c : cache::FileCache::computeDigest("SHA-1", file, cache::Retry(1, {}, 1.0))) {
    static constexpr char digits[] = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  std::ofstream(file.string() + ".sha1", std::ios::binary) << hex;
}

int generate(const fs::path& root, int modules) {
  for (int i = 0; i < modules; ++i) {
    const fs::path base = root / organisation(i) / name(i) / "1.0";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ivy-module version=\"2.0\">\n"
                      "  <info organisation=\"" + organisation(i) + "\" module=\"" + name(i) + "\" revision=\"1.0\"/>\n"
                      "  <configurations>\n    <conf name=\"compile\"/>\n    <conf name=\"default\" extends=\"compile\"/>\n"
                      "  </configurations>\n  <publications>\n    <artifact name=\"" + name(i) +
                      "\" type=\"jar\" ext=\"jar\" conf=\"compile\"/>\n  </publications>\n  <dependencies>\n";
    std::set<int> seen;
    for (int j : {2 * i + 1, 2 * i + 2, i + 3}) {
      if (j >= modules || !seen.insert(j).second) continue;
      xml += "    <dependency org=\"" + organisation(j) + "\" name=\"" + name(j) + "\" rev=\"1.0\" conf=\"compile->default\"/>\n";
    }
    xml += "  </dependencies>\n</ivy-module>\n";
    writeWithSha1(base / "ivys/ivy.xml", xml);
    writeWithSha1(base / "jars" / (name(i) + ".jar"), "the classes of " + organisation(i) + ":" + name(i) + "\n");
  }
  return 0;
}

int resolve(const std::string& root, const std::string& coords) {
  const auto dependency = bench::dependencyOf(coords);
  if (!dependency) return 2;
  auto repo = ivy::IvyRepository::parse(root + "/[defaultPattern]", {});
  if (!repo) {
    std::fprintf(stderr, "%s\n", repo.error().c_str());
    return 1;
  }
  auto cache = cache::FileCache::apply();
  if (!cache) {
    std::fprintf(stderr, "%s\n", cache.error().message().c_str());
    return 1;
  }
  util::ThreadPool pool(4, "ivy-bench");
  auto result = Fetch::apply(*cache).withRepositories({*repo}).withDependencies({*dependency}).ioResult().unsafeRun(pool);
  std::set<std::string> modules;
  for (const auto& d : result.resolution().orderedDependencies()) modules.insert(d.module().repr());
  const auto files = result.files();
  std::printf("modules %zu\nfiles %zu\n", modules.size(), files.size());
  for (const auto& f : files) std::printf("%s\n", f.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate" && argc == 4) {
      if (const auto modules = bench::positiveCount(argv[3])) return generate(argv[2], *modules);
    }
    if (command == "resolve" && argc == 4) return resolve(argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: ivy_resolve generate <folder> <modules> | resolve <root URL> <org:name:version>\n");
  return 2;
}
