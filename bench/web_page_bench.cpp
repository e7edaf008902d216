// Time per MB of reading an HTML listing page, for pages of 100 KB, 1 MB and 16 MB shaped
// to stress tree building: nesting at the deepest accepted depth (parsed), nesting past it and
// unclosed "<b id=N>" runs (refused by the pre-scan, early or only at the end of the page),
// and a plain listing. The figure to watch is "time_per_MB": it must stay flat as pages grow.
#include <benchmark/benchmark.h>

#include <string>

#include "pelorand/util/html/web_page.h"

namespace {

using namespace pelorand::util;

enum Shape { NestedClosed, NestedUnclosed, UnclosedBold, UnclosedBoldAtEnd, PlainListing };

std::string repeatUpTo(std::string page, const std::string& block, std::size_t size) {
  while (page.size() + block.size() <= size) page += block;
  return page;
}

// "<b id=0><b id=1>..." of `count` tags, or up to `size` bytes.
std::string unclosedBold(std::size_t count, std::size_t size = std::string::npos) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    std::string tag = "<b id=" + std::to_string(i) + ">";
    if (size != std::string::npos && out.size() + tag.size() > size) break;
    out += tag;
  }
  return out;
}

std::string pageOf(Shape shape, std::size_t size) {
  const std::string head = "<html><body><h1>Index of /</h1><a href=\"first/\">first/</a>";
  switch (shape) {
    case NestedClosed: {
      std::string block;
      for (int i = 0; i < 998; ++i) block += "<div>";
      block += "<a href=\"x.jar\">x</a>";
      for (int i = 0; i < 998; ++i) block += "</div>";
      return repeatUpTo(head, block, size);
    }
    case NestedUnclosed:
      return repeatUpTo(head, "<div>", size);
    case UnclosedBold:
      return head + unclosedBold(size, size - head.size());
    case UnclosedBoldAtEnd: {
      const std::string tail = unclosedBold(1001);
      return repeatUpTo(head, "<div><b>x</b></div>\n", size - tail.size()) + tail;
    }
    case PlainListing:
      return repeatUpTo(head, "<a href=\"1.0.12345/\">1.0.12345/</a>  01-Jan-2024 00:00  -\n", size);
  }
  return head;
}

void BM_ListElements(benchmark::State& state) {
  const std::string page = pageOf(static_cast<Shape>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  bool parsed = false;
  for (auto _ : state) {
    auto entries = WebPage::listElements("http://127.0.0.1/repo/", page);
    parsed = entries.has_value();
    benchmark::DoNotOptimize(entries);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["time_per_MB"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(page.size()) / 1e6,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["parsed"] = parsed ? 1 : 0;
}

const char* const kShapeNames[] = {"nested_closed", "nested_unclosed", "unclosed_b", "unclosed_b_at_end",
                                   "plain_listing"};

void shapesAndSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"shape", "bytes"});
  for (int shape = NestedClosed; shape <= PlainListing; ++shape) {
    for (long size : {100'000L, 1'000'000L, 16'000'000L}) b->Args({shape, size});
  }
}

}  // namespace

BENCHMARK(BM_ListElements)->Apply(shapesAndSizes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 0; i <= PlainListing; ++i) benchmark::AddCustomContext("shape " + std::to_string(i), kShapeNames[i]);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
