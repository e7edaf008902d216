// Reads any bytes as an HTML listing page (the first line is the page URL, the rest the page)
// and checks what comes out: every entry holds no '/' but a trailing one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pelorand/util/html/web_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pelorand::util;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view url;
  if (const std::size_t newline = input.find('\n'); newline != std::string_view::npos) {
    url = input.substr(0, newline);
    input.remove_prefix(newline + 1);
  }
  const auto entries = WebPage::listElements(url, input);
  if (!entries) return 0;
  for (const std::string& entry : *entries) {
    const std::size_t slash = entry.find('/');
    if (slash != std::string::npos && slash != entry.size() - 1) std::abort();
    if (entry == "." || entry == ".." || entry == "./" || entry == "../" || entry == "/") std::abort();
  }
  return 0;
}
