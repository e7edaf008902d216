// The receiver of streaming XML events (see `compatibility::xmlParseSax`): start tags, runs
// of character data and end tags, in document order. Attributes, comments and processing
// instructions are not delivered.
#pragma once

#include <cstddef>
#include <string_view>

namespace pelorand::util {

class SaxHandler {
 public:
  virtual ~SaxHandler() = default;

  // A start tag, or the start of an empty-element tag; the name as written, prefix included.
  virtual void startElement(std::string_view tagName) = 0;
  // `length` bytes (UTF-8) of `chars` from `start`, decoded; one run of text may arrive in
  // several calls. `chars` belongs to the parser and is valid only during the call.
  virtual void characters(const char* chars, std::size_t start, std::size_t length) = 0;
  // An end tag, or the end of an empty-element tag; the name as written.
  virtual void endElement(std::string_view tagName) = 0;
};

}  // namespace pelorand::util
