// `MavenAttributes`: the fixed tables between a dependency's artifact type and the file's
// classifier and extension. The tables are not inverse to each other: "javadoc" and
// "java-source" have a default classifier but no extension row, and ("sources", "jar")
// leads to "src", not back to "java-source".
#pragma once

#include <map>
#include <optional>
#include <utility>

#include "pelorand/core/coordinates.h"

namespace pelorand::maven {

struct MavenAttributes {
  static const std::map<core::Type, core::Extension>& typeExtensions();
  static const std::map<core::Type, core::Classifier>& typeDefaultClassifiers();
  static const std::map<std::pair<core::Classifier, core::Extension>, core::Type>& classifierExtensionDefaultTypes();

  // The table's extension, else an extension with the type's own text.
  static core::Extension typeExtension(const core::Type& type);
  static std::optional<core::Classifier> typeDefaultClassifierOpt(const core::Type& type);
  // The table's classifier, else the empty classifier.
  static core::Classifier typeDefaultClassifier(const core::Type& type);
  static std::optional<core::Type> classifierExtensionDefaultTypeOpt(const core::Classifier& classifier,
                                                                     const core::Extension& extension);
};

}  // namespace pelorand::maven
