#include "pelorand/maven/pom_parser.h"

#include "pelorand/maven/tree_reading.h"

namespace pelorand::maven {

using detail::trimmed;

const PomHandler* PomParser::lookup(std::string_view name, const CustomList& tail) {
  const PomHandlerMap& map = handlerMap();
  if (auto it = map.find(CustomListProbe(name, tail)); it != map.end()) return it->second;
  if (auto it = map.find(CustomListProbe("*", tail)); it != map.end()) return it->second;
  return nullptr;
}

void PomParser::startElement(std::string_view tagName) {
  const Handler* handler = lookup(tagName, paths_);
  paths_ = paths_.prepend(tagName);
  handlers_.push_back(handler);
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
  const CustomList& tail = paths_.tail();  // raises on an unbalanced end
  const Handler* handler = handlers_.back();
  paths_ = CustomList(tail);
  handlers_.pop_back();
  if (handler != nullptr) {
    switch (handler->kind()) {
      case Handler::Kind::Content: static_cast<const ContentHandler*>(handler)->content(state_, trimmed(b_)); break;
      case Handler::Kind::Section: static_cast<const SectionHandler*>(handler)->end(state_); break;
      case Handler::Kind::Property: static_cast<const PropertyHandler*>(handler)->content(state_, b_); break;
    }
  }
  b_.clear();
}

}  // namespace pelorand::maven
