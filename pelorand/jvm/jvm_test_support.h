// What the JVM cache and Java home tests share: a temporary archive cache over a real
// download cache, small JDK archives built with `tar`, and an index of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pelorand/cache/archive/archive_cache.h"
#include "pelorand/cache/download/thread_util.h"
#include "pelorand/jvm/jvm_cache.h"
#include "testing/temp_dir.h"

namespace pelorand::jvm::testing_support {

namespace fs = std::filesystem;

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }
inline int sh(const std::string& command) { return std::system(command.c_str()); }

struct JvmFixture {
  ::testing_support::TempDir dir{"jvm-cache"};
  std::shared_ptr<pelorand::util::ThreadPool> pool = cache::ThreadUtil::fixedThreadPool(2, "jvm-test");

  cache::archive::ArchiveCache archiveCache() const {
    cache::FileCache files = cache::FileCache::apply(dir / "downloads")
                                 .value()
                                 .withCachePolicies({cache::CachePolicy::FetchMissing})
                                 .withChecksums({std::nullopt})
                                 .withPool(pool)
                                 .withRetry(1);
    return cache::archive::ArchiveCache(dir / "archives", std::move(files),
                                        std::make_shared<cache::archive::UnArchiver::DefaultUnArchiver>(),
                                        std::make_shared<cache::archive::UnArchiver::DefaultUnArchiver>());
  }

  // A record for linux/amd64 whatever the machine, with the given index.
  JvmCache jvmCache(std::optional<JvmIndex> index) const {
    std::optional<JvmCache::IndexTask> task;
    if (index) task = JvmCache::IndexTask::point(*index);
    return JvmCache("linux", "amd64", std::string(), std::string("[1,)"), task, true, archiveCache());
  }

  // A tgz holding `top` (its entries given as relative path -> content; a path ending in
  // "/" is a folder), as a file: URL. `top` "" puts the entries at the archive's root.
  std::string archive(const std::string& name, const std::map<std::string, std::string>& entries) const {
    const fs::path src = dir / ("src-" + name);
    fs::create_directories(src);
    for (const auto& [rel, content] : entries) {
      if (rel.ends_with('/')) {
        fs::create_directories(src / rel);
        continue;
      }
      fs::create_directories((src / rel).parent_path());
      std::ofstream(src / rel) << content;
      if (rel.find("bin/") != std::string::npos) fs::permissions(src / rel, fs::perms(0755));
    }
    const fs::path out = dir / name;
    EXPECT_EQ(sh("cd " + quoted(src) + " && tar -czf " + quoted(out) + " $(ls -A)"), 0);
    return "file:" + out.string();
  }

  // A JDK-shaped archive: one folder "jdk-<version>" with a bin/java script.
  std::string jdk(const std::string& version) const {
    return archive("jdk-" + version + ".tgz",
                   {{"jdk-" + version + "/bin/java", "#!/bin/sh\necho java " + version + "\n"}});
  }

  // An index under linux/amd64 holding `tables` (distribution -> version -> descriptor).
  static JvmIndex index(const std::map<std::string, std::map<std::string, std::string>>& tables) {
    JvmIndex::NameMap names;
    for (const auto& [name, versions] : tables) {
      JvmIndex::VersionTable table;
      for (const auto& [version, descriptor] : versions) table[version] = descriptor;
      names["jdk@" + name] = std::move(table);
    }
    return JvmIndex(JvmIndex::Content{{"linux", {{"amd64", std::move(names)}}}}, std::string("jdk@"));
  }

  template <class T>
  T run(const pelorand::util::Task<T>& task) const {
    return task.unsafeRun(*pool);
  }
};

}  // namespace pelorand::jvm::testing_support
