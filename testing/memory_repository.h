// An in-memory repository for resolver tests: projects and version listings in a table,
// lookups that count their calls, fail on demand (as a value or as a thrown error), run a
// hook inside the lookup (to wait on a latch) and record how many lookups of one module
// overlap in time.
//
// Every lookup first reads its "file" through the fetch function it is given (the URL
// "memory://<name>/<org>/<module>/<version>" or ".../<module>/" for the listing), so fetch
// failures and fallback fetch functions take part as with a real repository.
//
//   auto repo = MemoryRepository::create("central");
//   repo->add(project("org:a:1.0", {"org:b:2.0"}));
//   auto found = repo->findFromVersionConstraint(a, constraint("1.0"), acceptAll());
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pelorand/core/repository.h"

namespace testing_support {

class MemoryRepository : public pelorand::core::Repository::VersionApi {
 public:
  using Module = pelorand::core::Module;
  using Project = pelorand::core::Project;
  using Version = pelorand::version::Version;
  using Hook = std::function<void(const Module&, const std::string& version)>;

  explicit MemoryRepository(std::string name) : name_(std::move(name)) {}
  static std::shared_ptr<MemoryRepository> create(std::string name = "memory") {
    return std::make_shared<MemoryRepository>(std::move(name));
  }

  // Table set-up; call before the repository is shared with running lookups.
  MemoryRepository& add(const Project& project);
  // The listing that `versions` answers for the module (origin "memory://<name>/<module>/").
  // Without one, a listing of the versions added for the module, in the order added, with
  // empty latest and release.
  MemoryRepository& setListing(const Module& module, pelorand::core::Versions versions);
  // Lookups of that module and version text (or every version when empty) give a left.
  MemoryRepository& failFind(const Module& module, const std::string& version, std::string text);
  MemoryRepository& failListing(const Module& module, std::string text);
  // Lookups of that module throw (the task fails rather than giving a left).
  MemoryRepository& throwOnFind(const Module& module, std::string what);
  // Run inside every find0 (on the executor's thread), before the table is read.
  MemoryRepository& setFindHook(Hook hook);

  // Counters, safe to read while lookups run.
  int findCalls() const;
  int findCalls(const Module& module) const;
  int findCalls(const Module& module, const std::string& version) const;
  int listingCalls(const Module& module) const;
  // The most lookups of one module ever running at the same time, over all modules.
  int maxOverlapPerModule() const;
  // The most lookups ever running at the same time.
  int maxOverlap() const;
  // The classifiers `artifacts` was asked for, in call order.
  std::vector<std::optional<std::vector<pelorand::core::Classifier>>> artifactCalls() const;

  // Every project of the table, in key order.
  std::vector<Project> projects() const;

  // The descriptor URL of a lookup.
  std::string url(const Module& module, const std::string& version) const;

  Lookup<pelorand::core::VersionListing> fetchVersions(const Module& module, const Fetch& fetch) const override;
  Lookup<pelorand::core::LookupResult> find0(const Module& module, const Version& version,
                                             const Fetch& fetch) const override;
  // One jar per project at "<url>.jar", with the dependency's publication (type "jar" when
  // empty) and, per asked classifier, a file with that classifier.
  pelorand::core::ArtifactList artifacts(
      const pelorand::core::Dependency& dependency, const Project& project,
      const std::optional<std::vector<pelorand::core::Classifier>>& classifiers) const override;
  std::string toString() const override { return "MemoryRepository(" + name_ + ")"; }

 private:
  using Key = std::pair<Module, std::string>;

  [[nodiscard]] std::expected<pelorand::core::LookupResult, std::string> lookUp(const Module& module,
                                                                   const std::string& version) const;

  std::string name_;
  std::map<Key, Project> projects_;
  std::map<Module, std::vector<Version>> added_;
  std::map<Module, pelorand::core::Versions> listings_;
  std::map<Key, std::string> findFailures_;
  std::map<Module, std::string> listingFailures_;
  std::map<Module, std::string> throws_;
  Hook hook_;

  // The bookkeeping of one group of modules. Lookups of different modules mostly take
  // different locks, so a round of parallel lookups does not queue on one mutex.
  struct alignas(64) Shard {
    std::mutex mutex;
    std::map<Key, int> findCalls;
    std::map<Module, int> listingCalls;
    std::map<Module, int> running;
  };
  static constexpr std::size_t kShards = 64;
  Shard& shardOf(const Module& module) const;
  // Marks one lookup as running for the overlap figures while it lives.
  class Running;

  mutable std::array<Shard, kShards> shards_;
  mutable std::atomic<int> runningAll_ = 0;
  mutable std::atomic<int> maxOverlapPerModule_ = 0;
  mutable std::atomic<int> maxOverlap_ = 0;
  mutable std::mutex artifactMutex_;
  mutable std::vector<std::optional<std::vector<pelorand::core::Classifier>>> artifactCalls_;
};

// A memory repository that also lists the files of Gradle variants: the project's
// `variantPublications` of the variant its attribute selector picks.
class ModuleBasedMemoryRepository : public MemoryRepository, public pelorand::core::ArtifactSource::ModuleBased {
 public:
  using MemoryRepository::MemoryRepository;
  static std::shared_ptr<ModuleBasedMemoryRepository> create(std::string name = "memory") {
    return std::make_shared<ModuleBasedMemoryRepository>(std::move(name));
  }
  std::vector<std::pair<pelorand::core::VariantPublication, pelorand::core::Artifact>> moduleArtifacts(
      const pelorand::core::Dependency& dependency, const Project& project,
      const std::optional<pelorand::core::VariantSelector::AttributesBased>& overrides) const override;
};

// A count-down latch whose waiters give up after a generous guard, so that a test whose
// lookups do not run together fails instead of hanging. `wait` tells which happened.
class Latch {
 public:
  explicit Latch(int count) : count_(count) {}
  // Counts down and waits for the others; false when the guard ran out first.
  bool arriveAndWait();
  bool opened() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  int count_;
};

// Fetch functions for tests: every file is there (empty content), or none is.
pelorand::core::Fetch acceptAll();
pelorand::core::Fetch refuseAll(std::string text);

}  // namespace testing_support
