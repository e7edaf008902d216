// A library caller that returns from main as soon as a fetch has failed, while a download
// the fetch started is still waiting for its answer. Its test runs it under the sanitizers
// of the build and lets that answer come only once the exit handlers have run, so that the
// download goes on over whatever they destroyed.
// Usage: fetch_after_failure REPOSITORY_URL ORGANIZATION:NAME:VERSION AWAITED_FILE
// Prints "failed" when the fetch fails ("fetched" when it succeeds), then, from the last exit
// handler, "exiting", and "done" once AWAITED_FILE exists (the held download finished) or
// "gave up" after a minute.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

#include "pelorand/api/fetch.h"
#include "pelorand/maven/maven_repository.h"

namespace {

// Never destroyed: the exit handler reads it after every other static is gone.
const std::string* awaited = nullptr;

void say(const char* text) {
  const std::string line = std::string(text) + "\n";
  (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

// Registered before anything else, so it runs after the destructors of every static the
// fetch created.
void afterTheOtherExitHandlers() {
  say("exiting");
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  struct stat st{};
  while (::stat(awaited->c_str(), &st) != 0) {
    if (std::chrono::steady_clock::now() > until) {
      say("gave up");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  say("done");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pelorand;
  if (argc != 4) {
    std::cerr << "usage: fetch_after_failure REPOSITORY_URL ORGANIZATION:NAME:VERSION AWAITED_FILE\n";
    return 2;
  }
  awaited = new std::string(argv[3]);
  std::atexit(afterTheOtherExitHandlers);
  const std::string coords = argv[2];
  const auto first = coords.find(':');
  const auto second = coords.find(':', first + 1);
  const core::Dependency root = core::Dependency::apply(
      core::Module::apply(core::Organization(coords.substr(0, first)),
                          core::ModuleName(coords.substr(first + 1, second - first - 1))),
      version::VersionConstraint::apply(coords.substr(second + 1)));
  auto cache = cache::FileCache::apply();
  if (!cache) {
    std::cerr << cache.error().message() << "\n";
    return 2;
  }
  try {
    (void)Fetch::apply(*cache)
        .withRepositories({maven::MavenRepository::apply(argv[1])})
        .withDependencies({root})
        .ioResult()
        .unsafeRun(util::ThreadPool::defaultPool());
    say("fetched");
  } catch (const std::exception&) {
    say("failed");
  }
  return 0;
}
