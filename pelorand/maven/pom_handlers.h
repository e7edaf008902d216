// The element-path table of the streaming POM reader: every element path of a POM that the
// reader recognises, bound to the handler that answers for it. Three kinds of handler: a
// content handler takes an element's trimmed text, a section handler opens and closes a group
// of values (a dependency, an exclusion, a profile, ...), a property handler takes an
// element's own name and its untrimmed text. The table is built once, on first use, and is
// read-only afterwards.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pelorand/core/coordinates.h"
#include "pelorand/core/dependency.h"
#include "pelorand/core/info.h"
#include "pelorand/core/profile.h"
#include "pelorand/maven/custom_list.h"
#include "pelorand/maven/pom_parser_state.h"

namespace pelorand::maven {

class PomHandler {
 public:
  enum class Kind { Content, Section, Property };

  virtual ~PomHandler() = default;
  Kind kind() const noexcept { return kind_; }
  // The element names of the path, innermost first ("groupId", "parent", "project").
  const std::vector<std::string>& path() const noexcept { return path_; }
  CustomList key() const { return CustomList::apply(path_); }

 protected:
  PomHandler(Kind kind, std::vector<std::string> path) : kind_(kind), path_(std::move(path)) {}

 private:
  Kind kind_;
  std::vector<std::string> path_;
};

class ContentHandler final : public PomHandler {
 public:
  using Setter = std::function<void(PomParserState&, std::string_view)>;
  ContentHandler(std::vector<std::string> path, Setter setter)
      : PomHandler(Kind::Content, std::move(path)), setter_(std::move(setter)) {}
  // At the element's end, with its trimmed text.
  void content(PomParserState& state, std::string_view text) const { setter_(state, text); }

 private:
  Setter setter_;
};

class SectionHandler final : public PomHandler {
 public:
  using Step = std::function<void(PomParserState&)>;
  SectionHandler(std::vector<std::string> path, Step start, Step end)
      : PomHandler(Kind::Section, std::move(path)), start_(std::move(start)), end_(std::move(end)) {}
  void end(PomParserState& state) const { end_(state); }
  void start(PomParserState& state) const { start_(state); }

 private:
  Step start_;
  Step end_;
};

class PropertyHandler final : public PomHandler {
 public:
  using Add = std::function<void(PomParserState&, std::string_view name, std::string_view value)>;
  PropertyHandler(std::vector<std::string> path, Add add)
      : PomHandler(Kind::Property, std::move(path)), add_(std::move(add)) {}
  // At the element's start: keeps its name until `content`.
  void name(PomParserState& state, std::string_view elementName) const {
    state.propertyNameOpt = std::string(elementName);
  }
  // At the element's end, with its untrimmed text.
  void content(PomParserState& state, std::string_view text) const {
    add_(state, state.propertyNameOpt.value_or(std::string()), text);
    state.propertyNameOpt.reset();
  }

 private:
  Add add_;
};

using PomHandlerList = std::vector<std::shared_ptr<const PomHandler>>;
using PomHandlerMap = std::unordered_map<CustomList, const PomHandler*, CustomListHash, CustomListEq>;

struct PomHandlers {
  using DependencyAdd = std::function<void(PomParserState&, const core::Configuration&, const core::Dependency&)>;
  using ProfileAdd = std::function<void(PomParserState&, core::Profile)>;
  using ScmAdd = std::function<void(PomParserState&, core::Info::Scm)>;
  using LicenseAdd = std::function<void(PomParserState&, core::Info::License)>;
  using PropertyAdd = PropertyHandler::Add;

  // Builders; prefixes are written outermost first ({"project", "dependencies", "dependency"}).
  static PomHandlerList content(const std::vector<std::string>& path, ContentHandler::Setter setter);
  // `place` names the dependency in the error of a section that cannot become a record.
  static PomHandlerList dependencyHandlers(const std::vector<std::string>& prefix, std::string place,
                                           DependencyAdd add);
  static PomHandlerList propertyHandlers(const std::vector<std::string>& prefix, PropertyAdd add);
  static PomHandlerList profileHandlers(const std::vector<std::string>& prefix, ProfileAdd add);
  static PomHandlerList scmHandlers(const std::vector<std::string>& prefix, ScmAdd add);
  static PomHandlerList licenseHandlers(const std::vector<std::string>& prefix, LicenseAdd add);

  // Every entry, in building order.
  static const PomHandlerList& handlers();
  // Path (innermost first) to entry.
  static const PomHandlerMap& handlerMap();
};

}  // namespace pelorand::maven
