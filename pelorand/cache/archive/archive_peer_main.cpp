// The second process of the archive cache's cross-process tests: gets one archive URL
// through an archive cache rooted at argv[1] and prints the path, then "unpacked" when
// this process ran the extraction. With "hang" it stops forever right after extracting,
// still holding the lock, so that a test can kill it mid-unpacking.
#include "pelorand/cache/archive/archive_cache.h"
#include "pelorand/cache/download/thread_util.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using namespace pelorand::cache;
using namespace pelorand::cache::archive;

class PeerUnArchiver final : public UnArchiver {
 public:
  explicit PeerUnArchiver(bool hang) : hang_(hang) {}
  [[nodiscard]] std::expected<void, ExtractError> extract(ArchiveType type, const std::filesystem::path& archive,
                                            const std::filesystem::path& destDir, bool overwrite) const override {
    auto r = UnArchiver::DefaultUnArchiver().extract(type, archive, destDir, overwrite);
    unpacked = true;
    std::FILE* marker = std::fopen((destDir.string() + ".extracted").c_str(), "w");
    if (marker != nullptr) std::fclose(marker);
    while (hang_) std::this_thread::sleep_for(std::chrono::seconds(1));
    return r;
  }
  mutable bool unpacked = false;

 private:
  bool hang_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: archive_peer ROOT URL [hang]\n");
    return 2;
  }
  const bool hang = argc > 3 && std::string(argv[3]) == "hang";
  auto pool = ThreadUtil::fixedThreadPool(1, "archive-peer");
  auto files = FileCache::apply(std::filesystem::path(argv[1]) / "downloads");
  if (!files) return 3;
  auto unArchiver = std::make_shared<PeerUnArchiver>(hang);
  ArchiveCache cache(std::filesystem::path(argv[1]) / "archives",
                     files->withCachePolicies({CachePolicy::FetchMissing}).withChecksums({std::nullopt}).withPool(pool),
                     unArchiver, std::make_shared<UnArchiver::DefaultUnArchiver>());
  auto task = cache.get(pelorand::core::Artifact::apply(argv[2]));
  if (!task) return 4;
  auto got = task->run().unsafeRun(*pool);
  if (!got) {
    std::fprintf(stderr, "%s\n", got.error().exceptionMessage().c_str());
    return 1;
  }
  std::printf("%s\n%s", got->c_str(), unArchiver->unpacked ? "unpacked\n" : "");
  return 0;
}
