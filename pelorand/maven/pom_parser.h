// `PomParser`: the streaming POM reader. It receives the events of one POM document from
// `util::compatibility::xmlParseSax`, keeps the path of the open elements, runs the handler
// that the element-path table registers for each element, and finally builds the `Project`.
//
//   PomParser parser;
//   util::compatibility::xmlParseSax(text, parser);  // throws util::XmlParseError when malformed
//   std::expected<core::Project, std::string> project = parser.project();
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "pelorand/core/project.h"
#include "pelorand/maven/custom_list.h"
#include "pelorand/maven/pom_handlers.h"
#include "pelorand/maven/pom_parser_state.h"
#include "pelorand/util/xml/sax_handler.h"

namespace pelorand::maven {

class PomParser final : public util::SaxHandler {
 public:
  using State = PomParserState;
  using CustomList = maven::CustomList;
  using Handler = PomHandler;

  PomParser();
  PomParser(const PomParser&) = delete;
  PomParser& operator=(const PomParser&) = delete;

  // Element names arrive as written, prefix included.
  void startElement(std::string_view tagName) override;
  void characters(const char* chars, std::size_t start, std::size_t length) override;
  // Raises NoSuchElement "tail of empty list" when no element is open.
  void endElement(std::string_view tagName) override;

  // The project read so far, or the first problem as an error text.
  [[nodiscard]] std::expected<core::Project, std::string> project() const { return state_.project(); }
  // The project's fields without copying the lists read; the parser is spent afterwards.
  [[nodiscard]] std::expected<core::Project::Fields, std::string> takeFields() { return state_.takeFields(); }

  const State& state() const noexcept { return state_; }
  const CustomList& paths() const noexcept { return paths_; }
  // The handler of each open element (null for none), outermost first.
  const std::vector<const Handler*>& handlers() const noexcept { return handlers_; }

  // The shared element-path table.
  static const PomHandlerMap& handlerMap() { return PomHandlers::handlerMap(); }
  // The handler for `name :: tail`: the exact entry, else the "*" entry of the same parent.
  static const Handler* lookup(std::string_view name, const CustomList& tail);

 private:
  State state_;
  CustomList paths_;
  CustomList::CellPool cells_;
  std::vector<const Handler*> handlers_;
  std::string b_;
};

}  // namespace pelorand::maven
