// Two interval texts (split at the first line break) through every interval parser; what
// parses is printed, checked for membership and merged with the other.
#include "pelorand/version/fuzz/split_input.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_interval.h"
#include "pelorand/version/version_parse.h"

namespace {

using pelorand::version::VersionInterval;

std::optional<VersionInterval> anyInterval(std::string_view text) {
  using pelorand::version::VersionParse;
  if (auto single = VersionParse::versionInterval(text)) return single;
  if (auto multi = VersionParse::multiVersionInterval(text)) return multi;
  return VersionParse::ivyLatestSubRevisionInterval(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand::version;
  const auto [first, second] = fuzz::splitInput(data, size);
  const auto a = anyInterval(first);
  if (!a) return 0;
  (void)a->repr();
  (void)a->toString();
  (void)a->isValid();
  (void)a->hash();
  (void)a->contains(Version(second));
  if (const auto b = anyInterval(second)) {
    if (auto merged = a->merge(*b)) (void)merged->repr();
  }
  return 0;
}
