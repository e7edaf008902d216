// Helpers of the engine's tests: a thread pool, resolving a graph fixture, and a batch
// fetch function that records the batches it was asked for.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pelorand/resolution/resolution.h"
#include "pelorand/resolution/resolution_process.h"
#include "pelorand/util/async/thread_pool.h"
#include "testing/graph_fixture.h"

namespace testing_support {

// One pool of eight threads, built on first use and shared by all callers in the test process.
inline pelorand::util::ThreadPool& pool() {
  static pelorand::util::ThreadPool p(8, "engine-test");
  return p;
}

inline pelorand::resolution::ProjectKey key(const char* coords) {
  pelorand::resolution::Dependency d = dependencyOf(coords);
  return {d.module(), d.versionConstraint()};
}

inline std::string keyText(const pelorand::resolution::ProjectKey& k) {
  return k.first.repr() + ":" + k.second.asString();
}

// Wraps a batch fetch function and keeps every batch it is called with.
struct RecordingFetch {
  // The mutex and the list sit behind shared pointers, so copies of this struct and the functions
  // made from it record into the same list.
  pelorand::resolution::BatchFetch inner;
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::vector<std::string>>> batches =
      std::make_shared<std::vector<std::vector<std::string>>>();

  pelorand::resolution::BatchFetch function() const {
    // Captures copies of the members, so the returned function may outlive this object.
    return
        [inner = inner, mutex = mutex, batches = batches](const std::vector<pelorand::resolution::ProjectKey>& batch) {
          std::vector<std::string> texts;
          for (const auto& k : batch) texts.push_back(keyText(k));
          {
            // The batch is recorded before the fetch, so one that fails still counts. The lock is
            // released before inner runs, so recording does not serialize concurrent fetches.
            std::lock_guard lock(*mutex);
            batches->push_back(std::move(texts));
          }
          return inner(batch);
        };
  }
  std::size_t calls() const {
    // Locked because a fetch on another thread may be appending meanwhile.
    std::lock_guard lock(*mutex);
    return batches->size();
  }
};

inline pelorand::resolution::Resolution startOf(const GraphFixture& g) {
  return pelorand::resolution::Resolution().withRootDependencies(g.roots).withBoms(g.boms);
}

// The fixture's roots with every project of its repositories already cached.
inline pelorand::resolution::Resolution cached(const GraphFixture& g) {
  using namespace pelorand::resolution;
  Resolution r = startOf(g);
  for (const auto& repo : g.repositories) {
    for (const auto& p : repo->projects()) {
      // The key's constraint is parsed from the version's text, as a dependency on exactly that
      // version would write it.
      ProjectKey k{p.module(), VersionConstraint::apply(p.version0().repr())};
      // Adding returns a new state instead of changing r, so the result has to be assigned back.
      r = r.addToProjectCache0({{k, pelorand::core::LookupResult{repo, p}}});
    }
  }
  return r;
}

// Starts with no project cached, so projects arrive through the fixture's fetch function; limit is
// passed on to run0.
inline pelorand::resolution::Resolution resolve(const GraphFixture& g, std::int32_t limit = 200) {
  auto fetch = pelorand::resolution::ResolutionProcess::fetch0(g.contract(), acceptAll(), {});
  return pelorand::resolution::ResolutionProcess::apply(startOf(g)).run0(fetch, limit).unsafeRun(pool());
}

// Keeps the order and any duplicates of the input, so tests can compare classpath order directly.
inline std::vector<std::string> coordsOf(const std::vector<pelorand::resolution::Dependency>& deps) {
  std::vector<std::string> out;
  for (const auto& d : deps) out.push_back(coordsOf(d));
  return out;
}

}  // namespace testing_support
