// The six text value types that coordinates and artifact names are made of: Organization,
// ModuleName, Configuration, Classifier, Extension and Type. Each wraps one text, never
// validates, and compares only with values of its own type. The named constants are
// functions (`Configuration::compile()`) so that they are ready whenever first used;
// `Configuration::default_()` is the configuration "default".
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "pelorand/core/errors.h"
#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/record.h"

namespace pelorand::core {

template <class Derived>
class CoordinateText : public util::record::Derive<Derived> {
 public:
  CoordinateText() = default;
  explicit CoordinateText(std::string value) : value_(std::move(value)) {}
  explicit CoordinateText(std::string_view value) : value_(value) {}
  explicit CoordinateText(const char* value) : value_(value) {}

  const std::string& value() const noexcept { return value_; }

  friend std::strong_ordering operator<=>(const Derived& a, const Derived& b) noexcept {
    return a.value_.compare(b.value_) <=> 0;
  }

  // Lexicographic by character code; a proper prefix sorts first.
  struct Ordering {
    bool operator()(const Derived& a, const Derived& b) const noexcept { return a.value_ < b.value_; }
  };
  static Ordering ordering() noexcept { return {}; }

 protected:
  friend util::record::Access;
  // "Name(value)"; equality and hash go by the wrapped text alone.
  static constexpr auto recordShape() {
    return util::record::shape(Derived::kName, util::record::field("value", &CoordinateText::value_))
        .withHash([](const Derived& d) { return util::hashing::ofString(d.value_); });
  }

  template <class F>
  Derived mapped(F&& f) const {
    return Derived(std::string(std::forward<F>(f)(value_)));
  }

 private:
  std::string value_;
};

class Organization : public CoordinateText<Organization> {
 public:
  static constexpr std::string_view kName = "Organization";
  using CoordinateText::CoordinateText;
  template <class F>
  Organization map(F&& f) const { return mapped(std::forward<F>(f)); }
};

class ModuleName : public CoordinateText<ModuleName> {
 public:
  static constexpr std::string_view kName = "ModuleName";
  using CoordinateText::CoordinateText;
  template <class F>
  ModuleName map(F&& f) const { return mapped(std::forward<F>(f)); }
};

class Configuration : public CoordinateText<Configuration> {
 public:
  static constexpr std::string_view kName = "Configuration";
  using CoordinateText::CoordinateText;
  template <class F>
  Configuration map(F&& f) const { return mapped(std::forward<F>(f)); }
  bool nonEmpty() const noexcept { return !value().empty(); }

  static const Configuration& empty();           // ""
  static const Configuration& compile();         // "compile"
  static const Configuration& runtime();         // "runtime"
  static const Configuration& test();            // "test"
  static const Configuration& default_();        // "default"
  static const Configuration& defaultCompile();  // "default(compile)"
  static const Configuration& defaultRuntime();  // "default(runtime)"
  static const Configuration& provided();        // "provided"
  static const Configuration& import();          // "import"
  static const Configuration& optional();        // "optional"
  static const Configuration& all();             // "*"
};

class Classifier : public CoordinateText<Classifier> {
 public:
  static constexpr std::string_view kName = "Classifier";
  using CoordinateText::CoordinateText;
  template <class F>
  Classifier map(F&& f) const { return mapped(std::forward<F>(f)); }
  bool nonEmpty() const noexcept { return !value().empty(); }

  static const Classifier& empty();    // ""
  static const Classifier& tests();    // "tests"
  static const Classifier& javadoc();  // "javadoc"
  static const Classifier& sources();  // "sources"
};

class Extension : public CoordinateText<Extension> {
 public:
  static constexpr std::string_view kName = "Extension";
  using CoordinateText::CoordinateText;

  static const Extension& jar();    // "jar"
  static const Extension& pom();    // "pom"
  static const Extension& empty();  // ""
};

class Type : public CoordinateText<Type> {
 public:
  static constexpr std::string_view kName = "Type";
  using CoordinateText::CoordinateText;
  template <class F>
  Type map(F&& f) const { return mapped(std::forward<F>(f)); }
  bool nonEmpty() const noexcept { return !value().empty(); }
  bool isEmpty() const noexcept { return value().empty(); }

  static const Type& jar();         // "jar"
  static const Type& testJar();     // "test-jar"
  static const Type& bundle();      // "bundle"
  static const Type& doc();         // "doc"
  static const Type& source();      // "src"
  static const Type& javadoc();     // "javadoc"
  static const Type& javaSource();  // "java-source"
  static const Type& ivy();         // "ivy"
  static const Type& pom();         // "pom"
  static const Type& empty();       // ""
  static const Type& all();         // "*"
};

}  // namespace pelorand::core

#define PELORAND_CORE_TEXT_HASH(T)                                              \
  template <>                                                                   \
  struct std::hash<pelorand::core::T> {                                         \
    std::size_t operator()(const pelorand::core::T& v) const noexcept {         \
      return pelorand::util::hashing::spread(v.hashCode());                     \
    }                                                                           \
  };
PELORAND_CORE_TEXT_HASH(Organization)
PELORAND_CORE_TEXT_HASH(ModuleName)
PELORAND_CORE_TEXT_HASH(Configuration)
PELORAND_CORE_TEXT_HASH(Classifier)
PELORAND_CORE_TEXT_HASH(Extension)
PELORAND_CORE_TEXT_HASH(Type)
#undef PELORAND_CORE_TEXT_HASH
