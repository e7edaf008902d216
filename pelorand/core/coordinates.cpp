#include "pelorand/core/coordinates.h"

#include "pelorand/os/never_destroyed.h"

namespace pelorand::core {

#define PELORAND_CORE_CONSTANT(T, fn, text)         \
  const T& T::fn() {                                \
    static const os::NeverDestroyed<T> value(text); \
    return *value;                                  \
  }

PELORAND_CORE_CONSTANT(Configuration, empty, "")
PELORAND_CORE_CONSTANT(Configuration, compile, "compile")
PELORAND_CORE_CONSTANT(Configuration, runtime, "runtime")
PELORAND_CORE_CONSTANT(Configuration, test, "test")
PELORAND_CORE_CONSTANT(Configuration, default_, "default")
PELORAND_CORE_CONSTANT(Configuration, defaultCompile, "default(compile)")
PELORAND_CORE_CONSTANT(Configuration, defaultRuntime, "default(runtime)")
PELORAND_CORE_CONSTANT(Configuration, provided, "provided")
PELORAND_CORE_CONSTANT(Configuration, import, "import")
PELORAND_CORE_CONSTANT(Configuration, optional, "optional")
PELORAND_CORE_CONSTANT(Configuration, all, "*")

PELORAND_CORE_CONSTANT(Classifier, empty, "")
PELORAND_CORE_CONSTANT(Classifier, tests, "tests")
PELORAND_CORE_CONSTANT(Classifier, javadoc, "javadoc")
PELORAND_CORE_CONSTANT(Classifier, sources, "sources")

PELORAND_CORE_CONSTANT(Extension, jar, "jar")
PELORAND_CORE_CONSTANT(Extension, pom, "pom")
PELORAND_CORE_CONSTANT(Extension, empty, "")

PELORAND_CORE_CONSTANT(Type, jar, "jar")
PELORAND_CORE_CONSTANT(Type, testJar, "test-jar")
PELORAND_CORE_CONSTANT(Type, bundle, "bundle")
PELORAND_CORE_CONSTANT(Type, doc, "doc")
PELORAND_CORE_CONSTANT(Type, source, "src")
PELORAND_CORE_CONSTANT(Type, javadoc, "javadoc")
PELORAND_CORE_CONSTANT(Type, javaSource, "java-source")
PELORAND_CORE_CONSTANT(Type, ivy, "ivy")
PELORAND_CORE_CONSTANT(Type, pom, "pom")
PELORAND_CORE_CONSTANT(Type, empty, "")
PELORAND_CORE_CONSTANT(Type, all, "*")

#undef PELORAND_CORE_CONSTANT

}  // namespace pelorand::core
