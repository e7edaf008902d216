// Throughput of the XML helpers on repository-sized documents: the entity rewrite with and
// without references, the streaming parse of a POM and the tree parse of a metadata file.
#include <benchmark/benchmark.h>

#include <string>

#include "pelorand/util/xml/entities.h"
#include "pelorand/util/xml/xml_parse.h"

namespace {

using namespace pelorand::util;

// The flag changes only the name element. With false the text holds no ampersand at all, so the
// entity rewrite finds nothing to replace; with true it holds three references near the start,
// followed by the same dependency list.
std::string pom(int dependencies, bool withEntities) {
  std::string s = "<?xml version=\"1.0\"?>\n<project><modelVersion>4.0.0</modelVersion>";
  s += withEntities ? "<name>Caf&eacute; &copy; &amp; co</name>" : "<name>Cafe and co</name>";
  s += "<dependencies>";
  for (int i = 0; i < dependencies; ++i) {
    s += "<dependency><groupId>org.example</groupId><artifactId>lib" + std::to_string(i) +
         "</artifactId><version>1." + std::to_string(i) + "</version><scope>test</scope>"
         "</dependency>\n";
  }
  return s + "</dependencies></project>";
}

// The second argument picks the text, 0 without references and 1 with them. The text is built
// before the loop, so building it is not timed.
void BM_SubstituteEntities(benchmark::State& state) {
  const std::string text = pom(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(compatibility::substituteEntitiesIfNeeded(text));
  }
  // The rate needs the total over the whole run, hence the iteration count times the size of one
  // text.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SubstituteEntities)->Args({200, 0})->Args({200, 1});

// Counting gives the callbacks a small, fixed amount of work, so the time measured is nearly all
// the parser's.
struct CountingHandler : SaxHandler {
  void startElement(std::string_view) override { ++elements; }
  void characters(const char*, std::size_t, std::size_t n) override { bytes += n; }
  void endElement(std::string_view) override {}
  std::size_t elements = 0;
  std::size_t bytes = 0;
};

void BM_XmlParseSaxPom(benchmark::State& state) {
  const std::string text = pom(static_cast<int>(state.range(0)), true);
  for (auto _ : state) {
    // A new handler for each pass, so its counts start at zero.
    CountingHandler h;
    benchmark::DoNotOptimize(compatibility::xmlParseSax(text, h).elements);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlParseSaxPom)->Arg(20)->Arg(200);

void BM_XmlParseDomMetadata(benchmark::State& state) {
  // Only the version list grows with the argument; the nesting depth stays the same.
  std::string text = "<metadata><groupId>org.example</groupId><versioning><versions>";
  for (int i = 0; i < state.range(0); ++i) text += "<version>1." + std::to_string(i) + "</version>";
  text += "</versions><lastUpdated>20240301120000</lastUpdated></versioning></metadata>";
  for (auto _ : state) {
    auto root = compatibility::xmlParseDom(text);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlParseDomMetadata)->Arg(50)->Arg(1000);

}  // namespace
