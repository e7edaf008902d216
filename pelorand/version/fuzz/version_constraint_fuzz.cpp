// Two constraint texts (split at the first line break): the lazy and eager forms of one text
// agree, and any pair compares and merges without failing.
#include <cstdlib>
#include <string>

#include "pelorand/version/fuzz/split_input.h"
#include "pelorand/version/version_constraint.h"
#include "pelorand/version/version_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand::version;
  const auto [first, second] = fuzz::splitInput(data, size);
  const VersionConstraint eager = VersionParse::eagerVersionConstraint(first);
  const VersionConstraint lazy = VersionConstraint::apply(std::string(first));
  if (eager.asString() != first) std::abort();
  if (!(eager == lazy)) std::abort();
  (void)lazy.interval();
  (void)eager.isValid();
  (void)eager.generateString();
  (void)eager.toString();
  const VersionConstraint other = VersionParse::eagerVersionConstraint(second);
  if (fuzz::sign(eager.compare(other)) != -fuzz::sign(other.compare(eager))) std::abort();
  if (auto merged = VersionConstraint::merge({eager, other})) (void)merged->generateString();
  return 0;
}
