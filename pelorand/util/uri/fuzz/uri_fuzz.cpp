// Fuzzes the URI parser and the reference resolution of redirect locations: the input is a
// base, a line feed and a reference (or one text for both).
#include "pelorand/util/uri/rfc2396.h"
#include "pelorand/util/uri/rfc3986.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)pelorand::util::rfc2396::parse(text);
  auto nl = text.find('\n');
  std::string_view base = nl == std::string_view::npos ? text : text.substr(0, nl);
  std::string_view ref = nl == std::string_view::npos ? text : text.substr(nl + 1);
  if (auto r = pelorand::util::rfc3986::resolve(base, ref)) (void)pelorand::util::rfc2396::parse(*r);
  return 0;
}
