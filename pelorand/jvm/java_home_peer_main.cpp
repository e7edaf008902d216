// A process of its own for the Java home tests that need this process's real environment
// (PATH, JAVA_HOME): asks the default Java home finder for one id, with a JVM cache rooted
// at argv[1] whose index is the full index document in the file argv[2]. Prints
// "system=<true|false> home=<path>" and exits 0, or prints the error's message and exits 2.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pelorand/cache/download/thread_util.h"
#include "pelorand/jvm/java_home.h"

int main(int argc, char** argv) {
  using namespace pelorand;
  if (argc != 4) {
    std::fprintf(stderr, "usage: java_home_peer ROOT INDEX_FILE ID\n");
    return 3;
  }
  const std::filesystem::path root = argv[1];
  const std::filesystem::path indexFile = argv[2];
  auto pool = cache::ThreadUtil::fixedThreadPool(2, "java-home-peer");
  auto files = cache::FileCache::apply(root / "downloads");
  if (!files) return 3;
  const cache::archive::ArchiveCache archives(
      root / "archives",
      files->withCachePolicies({cache::CachePolicy::FetchMissing}).withChecksums({std::nullopt}).withPool(pool),
      std::make_shared<cache::archive::UnArchiver::DefaultUnArchiver>(),
      std::make_shared<cache::archive::UnArchiver::DefaultUnArchiver>());
  const auto index = jvm::JvmCache::IndexTask::delay([indexFile]() -> std::expected<jvm::JvmIndex, jvm::IndexError> {
    std::ifstream in(indexFile, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto parsed = jvm::JvmIndex::fromBytes(bytes.str());
    if (!parsed) return std::unexpected(jvm::IndexError(parsed.error()));
    return *parsed;
  });
  const jvm::JavaHome finder = jvm::JavaHome::apply().withCache(jvm::JvmCache::apply(archives).withIndex(index));
  const auto home = finder.getWithIsSystem(argv[3]).unsafeRun(*pool);
  if (!home) {
    std::cout << home.error().message() << std::endl;
    return 2;
  }
  std::cout << "system=" << (home->first ? "true" : "false") << " home=" << home->second.string() << std::endl;
  return 0;
}
