// Fetch functions of the Maven repository's tests: a table of URL texts that records every
// descriptor it is asked for, in order.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pelorand/core/repository.h"
#include "pelorand/util/async/thread_pool.h"

namespace pelorand::maven::testsupport {

inline util::ThreadPool& pool() {
  static util::ThreadPool p(4, "maven-test");
  return p;
}

// Answers the table's text for a URL, else "not found: " + url; counts every call.
class CountingFetch {
 public:
  CountingFetch& add(const std::string& url, std::string content) {
    files_->emplace(url, std::move(content));
    return *this;
  }

  core::Fetch function() const {
    return [files = files_, calls = calls_, mutex = mutex_](const core::Artifact& artifact) {
      using Either = std::expected<std::string, std::string>;
      {
        std::lock_guard lock(*mutex);
        calls->push_back(artifact);
      }
      auto it = files->find(artifact.url());
      Either result = it == files->end() ? Either(std::unexpect, "not found: " + artifact.url()) : Either(it->second);
      return util::EitherT<std::string, std::string>::FromEither::apply(std::move(result));
    };
  }

  std::vector<std::string> urls() const {
    std::lock_guard lock(*mutex_);
    std::vector<std::string> out;
    for (const auto& a : *calls_) out.push_back(a.url());
    return out;
  }
  std::vector<core::Artifact> calls() const {
    std::lock_guard lock(*mutex_);
    return *calls_;
  }

 private:
  std::shared_ptr<std::map<std::string, std::string>> files_ = std::make_shared<std::map<std::string, std::string>>();
  std::shared_ptr<std::vector<core::Artifact>> calls_ = std::make_shared<std::vector<core::Artifact>>();
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

template <class R>
[[nodiscard]] std::expected<R, std::string> run(const util::EitherT<std::string, R>& lookup) {
  return lookup.run().unsafeRun(pool());
}

}  // namespace pelorand::maven::testsupport
