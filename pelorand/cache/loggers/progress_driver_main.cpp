// Replays a script of cache events through RefreshLogger::create(), for the tests that watch
// the display on a real terminal or a pipe. One command a line:
//   init | stop | start URL | length URL TOTAL | progress URL BYTES | done URL ok|fail
//   sleep MS | await FILE (until it exists) | mark FILE | waitfor FILE TEXT (until FILE holds TEXT)
//   tputcount FILE (how many tput runs so far) | say TEXT (a line on standard error) | exit CODE
//   pump URL MS FILE [TEXT]: a progress report every MS ms until FILE exists (and holds TEXT)
#include "pelorand/cache/loggers/terminal/terminal.h"
#include "pelorand/cache/loggers/refresh_logger.h"
#include "pelorand/core/artifact.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using pelorand::cache::internal::Terminal;
using pelorand::cache::loggers::RefreshLogger;

std::atomic<int> tputRuns{0};

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

template <class F>
void waitUntil(F done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: progress_driver SCRIPT\n";
    return 2;
  }
  std::ifstream script(argv[1]);
  if (!script) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 2;
  }
  auto real = Terminal::setRunner(nullptr);
  Terminal::setRunner([real](const std::string& command) {
    if (command.find("tput") != std::string::npos) ++tputRuns;
    return real(command);
  });

  // A close waits as long as a redraw takes: a loaded machine must not make the tests'
  // final screens lose their last erase.
  auto logger = RefreshLogger::create({.closeWait = std::chrono::seconds(60)});
  const auto artifact = pelorand::core::Artifact::apply("https://example.invalid/a.jar");
  std::string line;
  while (std::getline(script, line)) {
    std::istringstream words(line);
    std::string command, a, b;
    words >> command >> a;
    std::getline(words >> std::ws, b);
    try {
      if (command.empty() || command[0] == '#') continue;
      if (command == "init") logger->init();
      else if (command == "stop") logger->stop();
      else if (command == "start") logger->downloadingArtifact(a, artifact);
      else if (command == "length") logger->downloadLength(a, std::stoll(b), 0, false);
      else if (command == "progress") logger->downloadProgress(a, std::stoll(b));
      else if (command == "done") logger->downloadedArtifact(a, b == "ok");
      else if (command == "sleep") std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(a)));
      else if (command == "await") waitUntil([&] { return std::filesystem::exists(a); });
      else if (command == "mark") std::ofstream(a) << "";
      else if (command == "waitfor") waitUntil([&] { return slurp(a).find(b) != std::string::npos; });
      else if (command == "pump") {
        std::istringstream rest(b);
        long long ms = 0;
        std::string file, text;
        rest >> ms >> file;
        std::getline(rest >> std::ws, text);
        for (std::int64_t bytes = 1;; ++bytes) {
          if (std::filesystem::exists(file) && (text.empty() || slurp(file).find(text) != std::string::npos)) break;
          logger->downloadProgress(a, bytes);
          std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
      } else if (command == "tputcount") std::ofstream(a) << tputRuns.load() << "\n";
      else if (command == "say") {
        std::string text = a + (b.empty() ? "" : " " + b) + "\n";
        if (::write(2, text.data(), text.size()) < 0) return 3;
      } else if (command == "exit") std::exit(std::stoi(a));
      else {
        std::cerr << "unknown command: " << command << "\n";
        return 2;
      }
    } catch (const std::exception& e) {
      std::cerr << "failed: " << line << ": " << e.what() << "\n";
      return 1;
    }
  }
  return 0;
}
