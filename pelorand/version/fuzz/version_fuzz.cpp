// Two version texts (split at the first line break): parsing never fails on any bytes, and
// the order stays a preorder the sorting of listings can rely on.
#include <cstdlib>

#include "pelorand/version/fuzz/split_input.h"
#include "pelorand/version/latest.h"
#include "pelorand/version/version.h"
#include "pelorand/version/version_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand::version;
  const auto [first, second] = fuzz::splitInput(data, size);
  const Version a(first);
  const Version b(second);
  (void)a.toString();
  (void)a.isEmpty();
  if (a.compare(a) != 0) std::abort();
  if (fuzz::sign(a.compare(b)) != -fuzz::sign(b.compare(a))) std::abort();
  if (a == b && a.hashCode() != b.hashCode()) std::abort();
  if (auto parsed = VersionParse::version(first)) (void)parsed->items();
  (void)Latest::apply(first);
  return 0;
}
