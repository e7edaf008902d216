#include "pelorand/maven/maven_attributes.h"

#include "pelorand/os/never_destroyed.h"

namespace pelorand::maven {

using core::Classifier;
using core::Extension;
using core::Type;

const std::map<Type, Extension>& MavenAttributes::typeExtensions() {
  static const os::NeverDestroyed<std::map<Type, Extension>> table([] {
    std::map<Type, Extension> m;
    for (const char* t : {"eclipse-plugin", "maven-plugin", "hk2-jar", "orbit", "scala-jar", "jar", "bundle", "doc",
                          "src", "test-jar", "ejb", "ejb-client"}) {
      m.emplace(Type(t), Extension("jar"));
    }
    return m;
  }());
  return *table;
}

const std::map<Type, Classifier>& MavenAttributes::typeDefaultClassifiers() {
  static const os::NeverDestroyed<std::map<Type, Classifier>> table({
      {Type("test-jar"), Classifier("tests")},
      {Type("javadoc"), Classifier("javadoc")},
      {Type("java-source"), Classifier("sources")},
      {Type("ejb-client"), Classifier("client")},
  });
  return *table;
}

const std::map<std::pair<Classifier, Extension>, Type>& MavenAttributes::classifierExtensionDefaultTypes() {
  static const os::NeverDestroyed<std::map<std::pair<Classifier, Extension>, Type>> table({
      {{Classifier("tests"), Extension("jar")}, Type("test-jar")},
      {{Classifier("javadoc"), Extension("jar")}, Type("doc")},
      {{Classifier("sources"), Extension("jar")}, Type("src")},
  });
  return *table;
}

Extension MavenAttributes::typeExtension(const Type& type) {
  const auto& table = typeExtensions();
  auto it = table.find(type);
  return it == table.end() ? Extension(type.value()) : it->second;
}

std::optional<Classifier> MavenAttributes::typeDefaultClassifierOpt(const Type& type) {
  const auto& table = typeDefaultClassifiers();
  auto it = table.find(type);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

Classifier MavenAttributes::typeDefaultClassifier(const Type& type) {
  return typeDefaultClassifierOpt(type).value_or(Classifier::empty());
}

std::optional<Type> MavenAttributes::classifierExtensionDefaultTypeOpt(const Classifier& classifier,
                                                                      const Extension& extension) {
  const auto& table = classifierExtensionDefaultTypes();
  auto it = table.find({classifier, extension});
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace pelorand::maven
