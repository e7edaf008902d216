/*
 * Turns the stream of element events into calls on registered handlers, which write into one
 * `PomParserState`. Each start event looks up a handler below the path of the open elements and
 * pushes it, null included, so `paths_` and `handlers_` grow and shrink together. Text gathers in
 * `b_` and reaches a content or property handler at the matching end event.
 */
#include "pelorand/maven/pom_parser.h"

#include "pelorand/maven/tree_reading.h"
#include "pelorand/util/text/ascii.h"

namespace pelorand::maven {


namespace {

const std::int32_t kStarHash = CustomList::nameHash("*");

const PomHandler* find(std::string_view name, std::int32_t nameHash, const CustomList& tail) {
  const PomHandlerMap& map = PomHandlers::handlerMap();
  // The exact entry wins; `*` is tried only for a name without its own entry under this parent.
  if (auto it = map.find(CustomListProbe(name, nameHash, tail)); it != map.end()) return it->second;
  if (auto it = map.find(CustomListProbe("*", kStarHash, tail)); it != map.end()) return it->second;
  return nullptr;
}

}  // namespace

PomParser::PomParser() {
  handlers_.reserve(32);
  b_.reserve(256);
}

const PomHandler* PomParser::lookup(std::string_view name, const CustomList& tail) {
  return find(name, CustomList::nameHash(name), tail);
}

void PomParser::startElement(std::string_view tagName) {
  const std::int32_t nameHash = CustomList::nameHash(tagName);
  const Handler* handler = find(tagName, nameHash, paths_);
  // The lookup above needs the parent's path, so the name is prepended only after it.
  paths_ = cells_.prepend(paths_, tagName, nameHash);
  handlers_.push_back(handler);
  // Text before a child element is dropped here, so only text after the last child counts.
  b_.clear();
  if (handler == nullptr) return;
  switch (handler->kind()) {
    case Handler::Kind::Content: break;
    case Handler::Kind::Section: static_cast<const SectionHandler*>(handler)->start(state_); break;
    case Handler::Kind::Property: static_cast<const PropertyHandler*>(handler)->name(state_, tagName); break;
  }
}

void PomParser::characters(const char* chars, std::size_t start, std::size_t length) {
  if (handlers_.empty() || handlers_.back() == nullptr) return;
  if (handlers_.back()->kind() == Handler::Kind::Section) return;
  b_.append(chars + start, length);
}

void PomParser::endElement(std::string_view) {
  cells_.pop(paths_);  // raises on an unbalanced end
  // `pop` has thrown by now if no element is open, so the vector is not empty here.
  const Handler* handler = handlers_.back();
  handlers_.pop_back();
  if (handler != nullptr) {
    switch (handler->kind()) {
      case Handler::Kind::Content:
        static_cast<const ContentHandler*>(handler)->content(state_, util::ascii::trimSpaceAndControls(b_));
        break;
      case Handler::Kind::Section: static_cast<const SectionHandler*>(handler)->end(state_); break;
      case Handler::Kind::Property: static_cast<const PropertyHandler*>(handler)->content(state_, b_); break;
    }
  }
  b_.clear();
}

}  // namespace pelorand::maven
