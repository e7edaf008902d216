// Parses any bytes as a base URI (first line) and a reference (the rest), resolves the one
// against the other and checks what comes out: a parsed text renders back unchanged, a
// resolved reference with a scheme keeps it, and the ASCII form holds no byte above 0x7f.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pelorand/util/uri/uri_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pelorand::util::UriReference;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view baseText;
  if (const std::size_t newline = input.find('\n'); newline != std::string_view::npos) {
    baseText = input.substr(0, newline);
    input.remove_prefix(newline + 1);
  }
  auto reference = UriReference::parse(input);
  if (!reference) return 0;
  if (reference->toString() != input) std::abort();
  auto base = UriReference::parse(baseText);
  if (!base) return 0;
  const UriReference resolved = reference->resolvedAgainst(*base);
  if (reference->scheme() && resolved.toString() != reference->toString()) std::abort();
  if (!reference->scheme() && resolved.scheme() != base->scheme()) std::abort();
  for (char c : resolved.toAsciiString()) {
    if (static_cast<unsigned char>(c) >= 0x80) std::abort();
  }
  return 0;
}
