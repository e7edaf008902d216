// Throughput of the two POM readers over every POM of /usr/share/maven-repo, held in memory,
// against their floors: a bare expat pass with empty callbacks over the same bytes (the floor
// of the streaming reader) and the tree parse alone (the floor of the tree reader). Prints
// each reader's share of its floor's throughput at the end; the aim is at least half.
#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pelorand/maven/pom.h"
#include "pelorand/maven/pom_parser.h"
#include "pelorand/util/xml/xml_parse.h"

namespace {

namespace fs = std::filesystem;
using namespace pelorand;

// The texts are read once, on the first call, and shared by all benchmarks, so disk access stays
// out of the timed loops. If the folder is missing the list is empty, and overCorpus then skips
// the benchmark.
const std::vector<std::string>& corpus() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> out;
    const fs::path root = "/usr/share/maven-repo";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return out;
    // The set holds canonical paths, so a POM reached through several links counts once, and the
    // texts come in the same sorted order on each run over the same folder.
    std::set<fs::path> files;
    // Errors of the walk go into ec instead of being thrown, and a failed step ends the walk with
    // the files found so far.
    for (fs::recursive_directory_iterator it(root, fs::directory_options::follow_directory_symlink, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->path().extension() == ".pom" && it->is_regular_file(ec)) files.insert(fs::canonical(it->path(), ec));
    }
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out.push_back(s.str());
    }
    return out;
  }();
  return texts;
}

std::int64_t corpusBytes() {
  std::int64_t n = 0;
  for (const std::string& t : corpus()) n += static_cast<std::int64_t>(t.size());
  return n;
}

// One iteration reads the whole corpus, so times are per corpus and not per file. The check for an
// empty corpus also loads the files before the timed loop starts.
template <class F>
void overCorpus(benchmark::State& state, F&& readOne) {
  if (corpus().empty()) {
    state.SkipWithError("/usr/share/maven-repo holds no POM (install the maven package)");
    return;
  }
  for (auto _ : state) {
    for (const std::string& text : corpus()) readOne(text);
  }
  // This total makes the library add the "bytes_per_second" counter, which RatioReporter reads
  // later. Ten iterations over 3 MB count as 30 MB.
  state.SetBytesProcessed(state.iterations() * corpusBytes());
  state.counters["files"] = static_cast<double>(corpus().size());
}

// The callbacks are empty but registered, so the floor includes expat's cost of making the calls.
void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}

void BM_ExpatEmptyCallbacks(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    // An expat parser handles one document, so creating and freeing it belongs to the cost of each
    // text.
    XML_Parser p = XML_ParserCreate("UTF-8");
    XML_SetElementHandler(p, noStart, noEnd);
    XML_SetCharacterDataHandler(p, noText);
    // XML_TRUE marks this buffer as the last one, so a single call parses the whole document.
    benchmark::DoNotOptimize(XML_Parse(p, text.data(), static_cast<int>(text.size()), XML_TRUE));
    XML_ParserFree(p);
  });
}
BENCHMARK(BM_ExpatEmptyCallbacks)->Unit(benchmark::kMillisecond);

// The shared streaming parse with a handler that does nothing: what the reader stands on.
struct EmptyHandler final : util::SaxHandler {
  void startElement(std::string_view) override {}
  void characters(const char*, std::size_t, std::size_t) override {}
  void endElement(std::string_view) override {}
};

// Splits the streaming reader's cost in two: the gap from the bare expat pass to here is the
// shared parse layer, and the gap from here to BM_StreamingPomReader is the handling of the POM.
void BM_SaxParseEmptyHandler(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    EmptyHandler handler;
    util::compatibility::xmlParseSax(text, handler);
  });
}
BENCHMARK(BM_SaxParseEmptyHandler)->Unit(benchmark::kMillisecond);

// The parser collects the state of one document, so each text gets a new one. Taking the project
// out is timed as well.
void BM_StreamingPomReader(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    maven::PomParser parser;
    util::compatibility::xmlParseSax(text, parser);
    auto project = parser.project();
    benchmark::DoNotOptimize(project);
  });
}
BENCHMARK(BM_StreamingPomReader)->Unit(benchmark::kMillisecond);

void BM_TreeParse(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    auto root = util::compatibility::xmlParseDom(text);
    benchmark::DoNotOptimize(root);
  });
}
BENCHMARK(BM_TreeParse)->Unit(benchmark::kMillisecond);

// Starts with the same parse as BM_TreeParse, so the difference between the two is the cost of
// Pom::project.
void BM_TreePomReader(benchmark::State& state) {
  overCorpus(state, [](const std::string& text) {
    auto root = util::compatibility::xmlParseDom(text);
    auto project = maven::Pom::project(**root);
    benchmark::DoNotOptimize(project);
  });
}
BENCHMARK(BM_TreePomReader)->Unit(benchmark::kMillisecond);

// The console report, then each reader's throughput as a share of its floor's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Stores each rate under the run's full name for Finalize. A skipped run has no such counter and
  // leaves no entry. Repetitions share a name, so the last one stays, while aggregates have names
  // of their own ending in, for example, "_median".
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) {
        rates_[run.benchmark_name()] = it->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // With --benchmark_repetitions the medians are compared.
    auto rate = [&](const std::string& name) {
      if (auto it = rates_.find(name + "_median"); it != rates_.end()) return it->second;
      if (auto it = rates_.find(name); it != rates_.end()) return it->second;
      // Zero means that no rate was recorded under either name.
      return 0.0;
    };
    auto line = [&](const char* reader, const char* floor) {
      const double r = rate(reader), f = rate(floor);
      // A benchmark left out by a filter or skipped has no rate. Its line is dropped, which also
      // avoids a division by zero.
      if (r == 0 || f == 0) return;
      // A reader at 60 MB/s over a floor of 100 MB/s is printed as 0.60.
      std::printf("%-24s %8.1f MB/s, %5.2f of %s (%.1f MB/s)\n", reader, r / 1e6, r / f, floor, f / 1e6);
    };
    std::printf("\n%zu POM files, %.2f MB\n", corpus().size(), static_cast<double>(corpusBytes()) / 1e6);
    line("BM_StreamingPomReader", "BM_ExpatEmptyCallbacks");
    line("BM_SaxParseEmptyHandler", "BM_ExpatEmptyCallbacks");
    line("BM_TreePomReader", "BM_TreeParse");
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever is left is reported as an
  // error.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
