// The configuration store: opening a realistic store file and reading the resolver's three
// keys from it, and opening a generated 10 MB store nested four deep against a plain
// document-tree parse of the same bytes (the store should be no slower: it flattens in one
// pass).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "brondel/config/config_db.h"
#include "brondel/config/keys.h"

namespace {

using namespace brondel::config;

// Generates two JSON texts, puts them in temporary files and times how the store opens them, with
// a general JSON parser as the yardstick on the larger text. The store benchmarks start from a
// path and the parser from a string already in memory. Both texts are generated before the timing
// loops and depend only on loop counters, so each run sees identical input. Here, commas are
// written before each element but the first, which keeps the arrays valid.
std::string realisticStore() {
  std::string s = "{\n  \"repositories\": {\n    \"default\": [";
  for (int i = 0; i < 10; ++i) s += (i ? ", " : "") + std::string("\"https://repo") + std::to_string(i) + ".example.org/maven2\"";
  s += "],\n    \"mirrors\": [";
  for (int i = 0; i < 10; ++i) {
    s += (i ? ", " : "") + std::string("\"https://mirror") + std::to_string(i) + ".example.org/maven2=https://repo" +
         std::to_string(i) + ".example.org/maven2\"";
  }
  s += "],\n    \"credentials\": [\n";
  for (int i = 0; i < 50; ++i) {
    s += std::string(i ? ",\n" : "") + "      {\"host\": \"host" + std::to_string(i) +
         ".example.org\", \"user\": \"value:user" + std::to_string(i) +
         "\", \"password\": \"env:REPO_PASSWORD_" + std::to_string(i) +
         "\", \"realm\": \"Sonatype Nexus\", \"httpsOnly\": true, \"matchHost\": false}";
  }
  s += "\n    ]\n  },\n  \"interactive\": true,\n  \"power\": false,\n"
       "  \"publish\": {\"user\": {\"name\": \"Jane Doe\", \"email\": \"jane@example.org\"}}\n}\n";
  return s;
}

// Four levels of objects, 20 x 20 x 20 groups of 10 mixed leaves: about 10 MB.
std::string nestedStore() {
  std::string s = "{";
  for (int a = 0; a < 20; ++a) {
    // Comma, opening quote and first letter come from one conditional: the first key is written as
    // `"a0":{` and later ones as `,"a1":{`. The inner levels do the same.
    s += (a ? ",\"a" : "\"a") + std::to_string(a) + "\":{";
    for (int b = 0; b < 20; ++b) {
      s += (b ? ",\"b" : "\"b") + std::to_string(b) + "\":{";
      for (int c = 0; c < 20; ++c) {
        s += (c ? ",\"c" : "\"c") + std::to_string(c) + "\":{";
        for (int d = 0; d < 10; ++d) {
          s += (d ? ", \"leaf" : "\"leaf") + std::to_string(d) + "\": ";
          // Ten rounds give three strings, three arrays, two numbers and two inline texts. The
          // number case also writes a `flag` member, so a group holds 12 members, not 10.
          switch (d % 4) {
            case 0: s += "\"https://repo.example.org/maven2/org/example/artifact/1.2.3/x.pom\""; break;
            case 1: s += "[\"central\", \"ivy2Local\", \"https://jitpack.io\", 12345]"; break;
            case 2: s += "1234567.25e-3, \"flag" + std::to_string(d) + "\": true"; break;
            default: s += "\"value:an-inline-password-text-of-some-length-123\""; break;
          }
        }
        s += "}";
      }
      s += "}";
    }
    s += "}";
  }
  return s + "}";
}

// Owns the file from construction to destruction. The name varies by process but not by instance,
// so two of these must not be alive at once: the second would overwrite the first's content, and
// whichever ended first would delete the file.
struct StoreFile {
  explicit StoreFile(const std::string& content) {
    path = std::filesystem::temp_directory_path() / ("brondel-bench-" + std::to_string(::getpid()) + ".json");
    // The unnamed stream closes at the end of this statement, so the content is written out before
    // a benchmark opens the path.
    std::ofstream(path, std::ios::binary) << content;
  }
  ~StoreFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
};

// Opening sits inside the loop, so an iteration covers a fresh open plus the three reads.
void BM_OpenAndReadRealisticStore(benchmark::State& state) {
  StoreFile file(realisticStore());
  for (auto _ : state) {
    auto db = ConfigDb::open(file.path);
    benchmark::DoNotOptimize(db->get(Keys::defaultRepositories()));
    benchmark::DoNotOptimize(db->get(Keys::repositoriesMirrors()));
    benchmark::DoNotOptimize(db->get(Keys::repositoryCredentials()));
  }
}
BENCHMARK(BM_OpenAndReadRealisticStore);

void BM_OpenNested10MB(benchmark::State& state) {
  std::string bytes = nestedStore();
  StoreFile file(bytes);
  for (auto _ : state) benchmark::DoNotOptimize(ConfigDb::open(file.path));
  // The text is kept in memory for its size, which turns the time into a throughput comparable
  // with the tree parse.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_OpenNested10MB)->Unit(benchmark::kMillisecond);

void BM_TreeParseNested10MB(benchmark::State& state) {
  std::string bytes = nestedStore();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TreeParseNested10MB)->Unit(benchmark::kMillisecond);

}  // namespace
