// The two XML parse paths of the repository readers, both applied after the entity rewrite
// of entities.h: `xmlParseDom` builds an element tree and answers its root as an
// `Xml::Node` (or an error text); `xmlParseSax` streams start tags, text and end tags to a
// `SaxHandler` and raises `XmlParseError` on malformed input.
//
// Neither path ever reads anything on behalf of a document: no external entity, no external
// DTD, no file, no network. The tree parse refuses any DOCTYPE; the streaming parse accepts
// one with an internal subset only. Nested entity expansion is capped by the parser's
// amplification limit, so "billion laughs" documents fail quickly.
#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "pelorand/util/xml/sax_handler.h"
#include "pelorand/util/xml/xml_node.h"

namespace pelorand::util {

// A fatal parse failure. `what()` is the full description ("XML parse error at line 2,
// column 5: mismatched tag"); `message()` the parser's message alone.
class XmlParseError : public std::runtime_error {
 public:
  XmlParseError(std::string message, std::optional<std::size_t> line,
                std::optional<std::size_t> column);

  const std::string& message() const { return message_; }
  [[nodiscard]] std::optional<std::size_t> line() const { return line_; }
  [[nodiscard]] std::optional<std::size_t> column() const { return column_; }  // 1-based

  // The same failure told as met while reading `subject` (a module and its URL or path, say):
  // `what()` is "Error reading " + subject + ": " + this `what()`; message, line and column
  // stay.
  [[nodiscard]] XmlParseError reading(std::string_view subject) const;

 private:
  struct Described {};
  XmlParseError(Described, std::string description, std::string message, std::optional<std::size_t> line,
                std::optional<std::size_t> column);

  std::string message_;
  std::optional<std::size_t> line_;
  std::optional<std::size_t> column_;
};

namespace compatibility {

// The root element, or the failure's description followed by " (" message ")". When the
// system property "pelorand.core.throw-exceptions" is "true" (any case) the failure is
// thrown as `XmlParseError` instead.
[[nodiscard]] std::expected<Xml::NodePtr, std::string> xmlParseDom(std::string_view text);

// Parses `text`, delivering its events to `handler` on the calling thread, and returns
// `handler`. Malformed input throws `XmlParseError` (after the events of the part before the
// error were delivered, and one "[Fatal Error]" line on standard error); an exception thrown
// by `handler` ends the parse and propagates unchanged.
SaxHandler& xmlParseSax(std::string_view text, SaxHandler& handler);

template <std::derived_from<SaxHandler> H>
H& xmlParseSax(std::string_view text, H& handler) {
  xmlParseSax(text, static_cast<SaxHandler&>(handler));
  return handler;
}

// Whether tree-parse failures are thrown: read from the system properties on the first
// failing tree parse, then fixed for the process.
bool throwExceptions();

namespace detail {
// The rule behind `throwExceptions` for one property value.
bool throwExceptionsFrom(std::optional<std::string_view> propertyValue);
}  // namespace detail

}  // namespace compatibility

}  // namespace pelorand::util
