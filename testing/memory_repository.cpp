#include "testing/memory_repository.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "pelorand/util/async/executor.h"

namespace testing_support {

using pelorand::core::Artifact;
using pelorand::core::ArtifactList;
using pelorand::core::Classifier;
using pelorand::core::Dependency;
using pelorand::core::Extension;
using pelorand::core::Fetch;
using pelorand::core::LookupResult;
using pelorand::core::Publication;
using pelorand::core::Type;
using pelorand::core::VersionListing;
using pelorand::core::Versions;

namespace {

// Raises `max` to n unless it is already as high. A failed exchange reloads `seen`, so the loop
// ends once another thread has stored enough: with max 2 and n 3, if another thread stores 5
// first, 3 > 5 is false and 5 stays. Relaxed order suffices because no other data is published
// through the number.
void raiseTo(std::atomic<int>& max, int n) {
  int seen = max.load(std::memory_order_relaxed);
  while (n > seen && !max.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
  }
}

}  // namespace

// Scope guard for one lookup: the destructor takes back the running counts on every way out of
// lookUp, including a thrown error. The call count and the maxima stay. It holds references to the
// repository and shard, so both must outlive it.
class MemoryRepository::Running {
 public:
  // Counts the call and marks the lookup as running, under the module's shard lock only.
  Running(const MemoryRepository& repo, const Module& module, const std::string& version)
      : repo_(repo), shard_(repo.shardOf(module)), module_(module) {
    int n;
    {
      std::lock_guard lock(shard_.mutex);
      ++shard_.findCalls[Key(module, version)];
      n = ++shard_.running[module_];
    }
    raiseTo(repo_.maxOverlapPerModule_, n);
    // fetch_add returns the value before the addition, hence the + 1: with two lookups running it
    // returns 2, and 3 is recorded.
    raiseTo(repo_.maxOverlap_, repo_.runningAll_.fetch_add(1) + 1);
  }
  ~Running() {
    repo_.runningAll_.fetch_sub(1);
    std::lock_guard lock(shard_.mutex);
    --shard_.running[module_];
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  const MemoryRepository& repo_;
  Shard& shard_;
  Module module_;
};

// A module maps to the same shard each time, so its counters share one lock. The cast keeps the
// index in range for negative hashes: -1 becomes 4294967295, which lands in shard 63. Different
// modules can share a shard, so its maps are still keyed by module.
MemoryRepository::Shard& MemoryRepository::shardOf(const Module& module) const {
  return shards_[static_cast<std::uint32_t>(module.hashCode()) % kShards];
}

// Adding the same module and version again replaces the project but appends the version once more,
// so a listing derived from `added_` shows it twice.
MemoryRepository& MemoryRepository::add(const Project& project) {
  projects_.insert_or_assign(Key(project.module(), project.version0().repr()), project);
  added_[project.module()].push_back(project.version0());
  return *this;
}

MemoryRepository& MemoryRepository::setListing(const Module& module, Versions versions) {
  listings_.insert_or_assign(module, std::move(versions));
  return *this;
}

MemoryRepository& MemoryRepository::failFind(const Module& module, const std::string& version, std::string text) {
  findFailures_.insert_or_assign(Key(module, version), std::move(text));
  return *this;
}

MemoryRepository& MemoryRepository::failListing(const Module& module, std::string text) {
  listingFailures_.insert_or_assign(module, std::move(text));
  return *this;
}

MemoryRepository& MemoryRepository::throwOnFind(const Module& module, std::string what) {
  throws_.insert_or_assign(module, std::move(what));
  return *this;
}

MemoryRepository& MemoryRepository::setFindHook(Hook hook) {
  hook_ = std::move(hook);
  return *this;
}

// Locks one shard at a time, so while lookups run the sum is not a snapshot of a single moment.
int MemoryRepository::findCalls() const {
  int n = 0;
  for (auto& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    for (const auto& [k, c] : shard.findCalls) n += c;
  }
  return n;
}

int MemoryRepository::findCalls(const Module& module) const {
  Shard& shard = shardOf(module);
  std::lock_guard lock(shard.mutex);
  int n = 0;
  for (const auto& [k, c] : shard.findCalls) {
    if (k.first == module) n += c;
  }
  return n;
}

int MemoryRepository::findCalls(const Module& module, const std::string& version) const {
  Shard& shard = shardOf(module);
  std::lock_guard lock(shard.mutex);
  // Uses find rather than operator[], so that asking about a lookup that never ran leaves no entry
  // behind.
  auto it = shard.findCalls.find(Key(module, version));
  return it == shard.findCalls.end() ? 0 : it->second;
}

int MemoryRepository::listingCalls(const Module& module) const {
  Shard& shard = shardOf(module);
  std::lock_guard lock(shard.mutex);
  auto it = shard.listingCalls.find(module);
  return it == shard.listingCalls.end() ? 0 : it->second;
}

int MemoryRepository::maxOverlapPerModule() const { return maxOverlapPerModule_.load(); }

int MemoryRepository::maxOverlap() const { return maxOverlap_.load(); }

std::vector<std::optional<std::vector<Classifier>>> MemoryRepository::artifactCalls() const {
  std::lock_guard lock(artifactMutex_);
  return artifactCalls_;
}

std::vector<MemoryRepository::Project> MemoryRepository::projects() const {
  std::vector<Project> out;
  for (const auto& [k, p] : projects_) out.push_back(p);
  return out;
}

std::string MemoryRepository::url(const Module& module, const std::string& version) const {
  return "memory://" + name_ + "/" + module.organization().value() + "/" + module.name().value() + "/" + version;
}

MemoryRepository::Lookup<VersionListing> MemoryRepository::fetchVersions(const Module& module,
                                                                         const Fetch& fetch) const {
  using Either = std::expected<VersionListing, std::string>;
  // The tasks below capture this shared pointer, which keeps the repository alive until they are
  // done.
  auto self = std::static_pointer_cast<const MemoryRepository>(selfRepository());
  std::string origin = url(module, "");
  return fetch(Artifact::apply(origin)).flatMap([self, module, origin](const std::string&) {
    return Lookup<VersionListing>(pelorand::util::Task<Either>::delay([self, module, origin]() -> Either {
      {
        // Counted before the failure check, so a listing set to fail counts as a call too. A
        // refused fetch never gets here and is not counted. The inner scope drops the lock before
        // the tables are read.
        Shard& shard = self->shardOf(module);
        std::lock_guard lock(shard.mutex);
        ++shard.listingCalls[module];
      }
      if (auto it = self->listingFailures_.find(module); it != self->listingFailures_.end()) {
        return Either(std::unexpect, it->second);
      }
      // A listing that was set wins over the versions added; a scripted failure wins over both.
      if (auto it = self->listings_.find(module); it != self->listings_.end()) {
        return VersionListing{it->second, origin};
      }
      auto added = self->added_.find(module);
      std::vector<Version> available = added == self->added_.end() ? std::vector<Version>{} : added->second;
      return VersionListing{Versions(Version(), Version(), std::move(available), std::nullopt), origin};
    }));
  });
}

// The order matters. The lookup is marked as running before the hook, so lookups held together by
// a latch in the hook show up in the overlap figures. A scripted throw comes next, then a scripted
// failure, and last the table, so a failure can be scripted for a project that exists.
std::expected<LookupResult, std::string> MemoryRepository::lookUp(const Module& module,
                                                                  const std::string& version) const {
  using Either = std::expected<LookupResult, std::string>;
  Running running(*this, module, version);
  if (hook_) hook_(module, version);
  if (auto it = throws_.find(module); it != throws_.end()) throw std::runtime_error(it->second);
  if (!findFailures_.empty()) {
    // The exact version is tried before the entry for all versions. With "a" set for "1.0" and "b"
    // for "", a lookup of 1.0 fails with "a" and one of 2.0 with "b".
    for (const auto& key : {Key(module, version), Key(module, "")}) {
      if (auto it = findFailures_.find(key); it != findFailures_.end()) return Either(std::unexpect, it->second);
    }
  }
  auto it = projects_.find(Key(module, version));
  if (it == projects_.end()) return Either(std::unexpect, "not found: " + url(module, version));
  return LookupResult{self(), it->second};
}

MemoryRepository::Lookup<LookupResult> MemoryRepository::find0(const Module& module, const Version& version,
                                                               const Fetch& fetch) const {
  using Either = std::expected<LookupResult, std::string>;
  auto self = std::static_pointer_cast<const MemoryRepository>(selfRepository());
  // The version text and module are captured by value, because the caller's references may be gone
  // when the task runs.
  std::string text = version.repr();
  return fetch(Artifact::apply(url(module, text))).flatMap([self, module, text](const std::string&) {
    return Lookup<LookupResult>(
        pelorand::util::Task<Either>::delay([self, module, text]() { return self->lookUp(module, text); }));
  });
}

ArtifactList MemoryRepository::artifacts(const Dependency& dependency, const Project& project,
                                         const std::optional<std::vector<Classifier>>& classifiers) const {
  {
    std::lock_guard lock(artifactMutex_);
    artifactCalls_.push_back(classifiers);
  }
  const std::string base = url(project.module(), project.version0().repr()) + "/" + project.module().name().value();
  const Publication& asked = dependency.publication();
  Type type = asked.type().value().empty() ? Type::jar() : asked.type();
  ArtifactList out;
  // No classifier list means one file with the dependency's own classifier. A list that is present
  // but empty yields no files.
  if (!classifiers) {
    Publication pub = Publication::apply(project.module().name().value(), type, Extension::jar(), asked.classifier());
    std::string suffix = asked.classifier().value().empty() ? "" : "-" + asked.classifier().value();
    out.emplace_back(pub, Artifact::apply(base + suffix + ".jar"));
    return out;
  }
  for (const auto& c : *classifiers) {
    Publication pub = Publication::apply(project.module().name().value(), type, Extension::jar(), c);
    std::string suffix = c.value().empty() ? "" : "-" + c.value();
    out.emplace_back(pub, Artifact::apply(base + suffix + ".jar"));
  }
  return out;
}

// Gives an empty list when the dependency has no attribute selector, the project has no variants,
// none matches, or the match has no publications. File URLs come from the publications themselves,
// not from url().
std::vector<std::pair<pelorand::core::VariantPublication, Artifact>> ModuleBasedMemoryRepository::moduleArtifacts(
    const Dependency& dependency, const Project& project,
    const std::optional<pelorand::core::VariantSelector::AttributesBased>& overrides) const {
  std::vector<std::pair<pelorand::core::VariantPublication, Artifact>> out;
  const auto* selector = dependency.variantSelector().attributesBased();
  if (selector == nullptr || project.variants().empty()) return out;
  auto wanted = overrides ? *selector + *overrides : *selector;
  auto variant = project.variantFor(wanted);
  if (!variant) return out;
  auto it = project.variantPublications().find(pelorand::core::Variant(*variant));
  if (it == project.variantPublications().end()) return out;
  for (const auto& pub : it->second) out.emplace_back(pub, Artifact::apply(pub.url()));
  return out;
}

// With a count of 2, the first caller lowers it to 1 and waits; the second reaches 0, wakes the
// first and returns without waiting. Later callers leave the count at 0 and return true at once,
// since wait_for tests the condition first. A caller that times out has still counted down.
bool Latch::arriveAndWait() {
  std::unique_lock lock(mutex_);
  if (count_ > 0 && --count_ == 0) {
    cv_.notify_all();
    return true;
  }
  // Waiting blocks a pool thread: let the pool start another meanwhile.
  pelorand::util::BlockingScope blocking;
  return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return count_ == 0; });
}

bool Latch::opened() const {
  std::lock_guard lock(mutex_);
  return count_ == 0;
}

Fetch acceptAll() {
  return [](const Artifact&) { return pelorand::util::EitherT<std::string, std::string>::point(""); };
}

Fetch refuseAll(std::string text) {
  // The closure owns the text and copies it into each error, so one function can refuse many
  // files: "offline" gives "offline: " followed by the URL.
  return [text = std::move(text)](const Artifact& a) {
    using E = pelorand::util::EitherT<std::string, std::string>;
    return E::FromEither::apply(E::Either(std::unexpect, text + ": " + a.url()));
  };
}

}  // namespace testing_support
