#include "brondel/config/utf8.h"

#include "pelorand/util/text/utf8.h"

namespace brondel::config {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `i`, or 0 with `bad` set to how many bytes form
// the maximal ill-formed part there.
std::size_t wellFormedLength(std::string_view s, std::size_t i, std::size_t& bad) {
  namespace utf8 = pelorand::util::utf8;
  const auto lead = static_cast<unsigned char>(s[i]);
  bad = 1;
  const std::size_t length = utf8::sequenceLength(lead);
  if (length <= 1) return length;
  const utf8::ByteRange second = utf8::secondByteRange(lead);
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return 0;
    const auto t = static_cast<unsigned char>(s[i + k]);
    const bool ok = k == 1 ? second.contains(t) : utf8::isContinuation(t);
    if (!ok) return 0;
    bad = k + 1;
  }
  return length;
}

}  // namespace

std::string decodeUtf8Lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 1;
    std::size_t n = wellFormedLength(bytes, i, bad);
    if (n) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += bad;
    }
  }
  return out;
}

}  // namespace brondel::config
