// Decoding a generated ~300 KB module file of many variants with the module file decoder,
// against nlohmann's document parse of the same text in the same run; prints both rates in
// MB/s and their ratio (decoder / document parse; the goal is at least 1).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "pelorand/maven/gradle_module.h"

namespace {

// Variants with attributes, dependencies with rich versions, constraints, files and
// capabilities, plus an unknown member per variant, until the text passes `bytes`.
std::string generate(std::size_t bytes) {
  std::string out = R"({"formatVersion":"1.1","component":{"group":"org.example","module":"big","version":"1.0",)"
                    R"("attributes":{"org.gradle.status":"release"}},"createdBy":{"gradle":{"version":"8.5"}},"variants":[)";
  for (int v = 0; out.size() < bytes; ++v) {
    if (v) out += ',';
    std::string n = std::to_string(v);
    out += R"({"name":"variant)" + n + R"(Elements","attributes":{"org.gradle.category":"library",)"
           R"("org.gradle.usage":"java-runtime","org.gradle.jvm.version":17,"org.gradle.libraryelements":"jar"},)"
           R"("notes":{"x":[1,2,3],"y":"z"},"dependencies":[)";
    for (int d = 0; d < 8; ++d) {
      if (d) out += ',';
      out += R"({"group":"org.example.dep","module":"dep)" + std::to_string(d) +
             R"(","version":{"requires":"1.)" + std::to_string(d) + R"(","prefers":"1.)" + std::to_string(d) +
             R"(.2"},"attributes":{"org.gradle.category":"library"}})";
    }
    out += R"(],"dependencyConstraints":[{"group":"org.example","module":"platform","version":{"strictly":"2.0"}}],)"
           R"("files":[{"name":"big-1.0-)" + n + R"(.jar","url":"big-1.0-)" + n +
           R"(.jar","size":123456,"sha512":"0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0",)"
           R"("sha256":"abcdef0123456789abcdef0123456789","sha1":"0123456789abcdef","md5":"fedcba98"}],)"
           R"("capabilities":[{"group":"org.example","name":"big","version":"1.0"}]})";
  }
  return out + "]}";
}

const std::string& text() {
  static const std::string t = generate(300 * 1024);
  return t;
}

void BM_ModuleDecoder(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto decoded = pelorand::maven::GradleModule::codec().decode(t);
    if (!decoded) throw std::runtime_error(decoded.error().message());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_ModuleDecoder)->Unit(benchmark::kMillisecond);

void BM_NlohmannDocument(benchmark::State& state) {
  const std::string& t = text();
  for (auto _ : state) {
    auto doc = nlohmann::json::parse(t);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK(BM_NlohmannDocument)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's rate for the closing ratio line.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rates;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) rates[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("module file bytes", std::to_string(text().size()));
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  double ours = reporter.rates["BM_ModuleDecoder"];
  double doc = reporter.rates["BM_NlohmannDocument"];
  if (ours > 0 && doc > 0) {
    std::printf("module decoder %.1f MB/s, nlohmann document parse %.1f MB/s, ratio %.2f (goal >= 1)\n", ours / 1e6,
                doc / 1e6, ours / doc);
  }
  return 0;
}
