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

namespace pelorand::resolution::enginetest {

inline util::ThreadPool& pool() {
  static util::ThreadPool p(8, "engine-test");
  return p;
}

inline ProjectKey key(const char* coords) {
  Dependency d = testing_support::dependencyOf(coords);
  return {d.module(), d.versionConstraint()};
}

inline std::string keyText(const ProjectKey& k) { return k.first.repr() + ":" + k.second.asString(); }

// Wraps a batch fetch function and keeps every batch it is called with.
struct RecordingFetch {
  BatchFetch inner;
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::vector<std::string>>> batches =
      std::make_shared<std::vector<std::vector<std::string>>>();

  BatchFetch function() const {
    return [inner = inner, mutex = mutex, batches = batches](const std::vector<ProjectKey>& batch) {
      std::vector<std::string> texts;
      for (const auto& k : batch) texts.push_back(keyText(k));
      {
        std::lock_guard lock(*mutex);
        batches->push_back(std::move(texts));
      }
      return inner(batch);
    };
  }
  std::size_t calls() const {
    std::lock_guard lock(*mutex);
    return batches->size();
  }
};

inline Resolution startOf(const testing_support::GraphFixture& g) {
  return Resolution().withRootDependencies(g.roots).withBoms(g.boms);
}

inline Resolution resolve(const testing_support::GraphFixture& g, std::int32_t limit = 200) {
  auto fetch = ResolutionProcess::fetch0(g.contract(), testing_support::acceptAll(), {});
  return ResolutionProcess::apply(startOf(g)).run0(fetch, limit).unsafeRun(pool());
}

inline std::vector<std::string> coordsOf(const std::vector<Dependency>& deps) {
  std::vector<std::string> out;
  for (const auto& d : deps) out.push_back(testing_support::coordsOf(d));
  return out;
}

}  // namespace pelorand::resolution::enginetest
