// Picking credentials for 10,000 URLs among 50 host credentials, as the download engine
// does per request, against parsing those URLs once each.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pelorand/credentials/direct_credentials.h"
#include "pelorand/util/uri/rfc2396.h"

namespace {

using pelorand::credentials::DirectCredentials;

// Hosts repeat every 50 URLs, so each of the 50 appears 200 times. For example, i = 57 gives host
// repo7, folder lib57 and version 1.1, since 57 % 50 is 7 and 57 % 7 is 1.
std::vector<std::string> urls() {
  std::vector<std::string> out;
  out.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    out.push_back("https://repo" + std::to_string(i % 50) + ".example.org/maven2/org/example/lib" + std::to_string(i) +
                  "/1." + std::to_string(i % 7) + "/lib-1.0.jar");
  }
  return out;
}

// Builds hosts repo0 to repo49 in order. The 50 here must stay in step with the modulus in urls(),
// or some URLs would name a host that no candidate has.
std::vector<DirectCredentials> candidates() {
  std::vector<DirectCredentials> out;
  for (int i = 0; i < 50; ++i) out.emplace_back("repo" + std::to_string(i) + ".example.org", "user", "secret");
  return out;
}

void BM_PickCredentials(benchmark::State& state) {
  const auto list = urls();
  const auto creds = candidates();
  for (auto _ : state) {
    int found = 0;
    for (const auto& url : list) {
      for (const auto& c : creds) {
        if (c.autoMatches(url, std::nullopt)) {
          ++found;
          // The first match ends the scan, so a URL's cost depends on how far down the list its
          // credential sits.
          break;
        }
      }
    }
    // Keeps the count observable; otherwise the optimizer could drop work whose result is unused.
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_PickCredentials)->Unit(benchmark::kMillisecond);

void BM_ParseUrlsOnce(benchmark::State& state) {
  const auto list = urls();
  for (auto _ : state) {
    int parsed = 0;
    for (const auto& url : list) parsed += pelorand::util::rfc2396::parse(url).has_value() ? 1 : 0;
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseUrlsOnce)->Unit(benchmark::kMillisecond);

}  // namespace
