// Streams any bytes through the XML event parser: it either delivers balanced start and end
// events or raises its parse error, and never crashes, leaks or loops.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/util/xml/xml_parse.h"

namespace {

class BalanceCheck : public pelorand::util::SaxHandler {
 public:
  void startElement(std::string_view tagName) override { open_.emplace_back(tagName); }
  void characters(const char* chars, std::size_t start, std::size_t length) override {
    // Touch every byte so the sanitizer sees a read past the parser's buffer.
    for (std::size_t i = 0; i < length; ++i) sum_ += static_cast<unsigned char>(chars[start + i]);
  }
  void endElement(std::string_view tagName) override {
    if (open_.empty() || open_.back() != tagName) std::abort();
    open_.pop_back();
  }
  bool balanced() const { return open_.empty(); }

 private:
  std::vector<std::string> open_;
  unsigned sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  BalanceCheck handler;
  try {
    pelorand::util::compatibility::xmlParseSax(text, handler);
  } catch (const pelorand::util::XmlParseError&) {
    return 0;
  }
  // A document that parsed must have closed every element it opened.
  if (!handler.balanced()) std::abort();
  return 0;
}
