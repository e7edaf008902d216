// The JVM index decoder on a generated full index (4 systems x 3 architectures x 20
// distributions x 200 versions) against nlohmann's document parse of the same bytes, and a
// lookup of "17" in a 1,000-version table against a plain scan that reads every key as a
// version and tests it against the same interval.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "pelorand/jvm/jvm_index.h"
#include "pelorand/util/json/json_reader.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_parse.h"

namespace {

using pelorand::jvm::JvmIndex;

// Distinct for each i: the first part cycles through 8 to 27, the second steps every 20 and the
// third every 200. For example, i = 9 gives "17.0.1" and i = 217 gives "25.0.2". Two equal keys
// would shrink the version tables below their stated sizes.
std::string versionKey(int i) {
  return std::to_string(8 + i % 20) + "." + std::to_string((i / 20) % 10) + "." + std::to_string(i / 200 + 1);
}

// Built on the first call and kept for the whole process, so the benchmarks that share it read
// identical bytes. It holds 4 x 3 x 20 x 200 = 48,000 entries. The pieces are joined without JSON
// escaping, which works only while no name or key contains a quote or backslash.
const std::string& fullIndex() {
  static const std::string text = [] {
    std::string out = "{";
    const char* systems[] = {"linux", "linux-musl", "darwin", "windows"};
    const char* archs[] = {"amd64", "arm64", "arm"};
    for (int s = 0; s < 4; ++s) {
      // At each level the comma goes before every element but the first, so no trailing comma can
      // make the JSON invalid.
      out += std::string(s ? "," : "") + "\"" + systems[s] + "\":{";
      for (int a = 0; a < 3; ++a) {
        out += std::string(a ? "," : "") + "\"" + archs[a] + "\":{";
        for (int d = 0; d < 20; ++d) {
          out += std::string(d ? "," : "") + "\"jdk@dist" + std::to_string(d) + "\":{";
          for (int v = 0; v < 200; ++v) {
            const std::string key = versionKey(v);
            out += std::string(v ? "," : "") + "\"" + key + "\":\"tgz+https://jdk.example.org/dist" +
                   std::to_string(d) + "/" + systems[s] + "/" + archs[a] + "/jdk-" + key + ".tar.gz\"";
          }
          out += "}";
        }
        out += "}";
      }
      out += "}";
    }
    return out + "}";
  }();
  return text;
}

void BM_DecodeFullIndex(benchmark::State& state) {
  // Fetched ahead of the loop, so that generating the text is not timed.
  const std::string& text = fullIndex();
  for (auto _ : state) {
    auto index = JvmIndex::fromBytes(text);
    benchmark::DoNotOptimize(index);
  }
  // Counts input bytes, not decoded size, which makes the rates of the benchmarks over this text
  // directly comparable.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeFullIndex)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseFullIndex(benchmark::State& state) {
  const std::string& text = fullIndex();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParseFullIndex)->Unit(benchmark::kMillisecond);

// The shared reader alone, events dropped: the floor under the decoder.
void BM_ReaderOnlyFullIndex(benchmark::State& state) {
  const std::string& text = fullIndex();
  for (auto _ : state) {
    pelorand::util::json::JsonEventsBase ignore;
    auto read = pelorand::util::json::readJson(text, ignore);
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReaderOnlyFullIndex)->Unit(benchmark::kMillisecond);

// One table of 1,000 distinct keys under a single system, architecture and distribution. Every
// twentieth key starts with 17, so 50 of them do.
const JvmIndex& thousandVersions() {
  static const JvmIndex index = [] {
    JvmIndex::VersionTable table;
    for (int i = 0; i < 1000; ++i) table[versionKey(i)] = "tgz+https://jdk.example.org/jdk-" + versionKey(i) + ".tgz";
    return JvmIndex(JvmIndex::Content{{"linux", {{"amd64", {{"temurin", std::move(table)}}}}}}, "");
  }();
  return index;
}

void BM_Lookup17(benchmark::State& state) {
  const JvmIndex& index = thousandVersions();
  for (auto _ : state) {
    auto found = index.lookup("temurin", "17", "linux", "amd64");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_Lookup17);

void BM_PlainScan17(benchmark::State& state) {
  // These names must match the ones thousandVersions() builds with, since at() throws on an absent
  // key.
  const auto& table = thousandVersions().content().at("linux").at("amd64").at("temurin");
  for (auto _ : state) {
    // Parsed inside the loop, so each iteration pays for reading the constraint as well as for
    // turning all 1,000 keys into versions.
    const auto constraint = pelorand::version::VersionParse::versionConstraint("17+");
    std::size_t matches = 0;
    for (const auto& [key, descriptor] : table) {
      if (constraint.interval().contains(pelorand::version::Version(key))) ++matches;
    }
    // Keeps the compiler from discarding the count, and the scan with it.
    benchmark::DoNotOptimize(matches);
  }
}
BENCHMARK(BM_PlainScan17);

}  // namespace

BENCHMARK_MAIN();
