/*
 * Checks publications from outside, through the public interface. The first test compares
 * identity() to see that equal values share one instance, also after a with-call that changes
 * nothing; the second covers emptiness, the derived Attributes and the search for "$".
 */
#include "pelorand/core/publication.h"

#include <gtest/gtest.h>

namespace pelorand::core {
namespace {

TEST(Publication, InternedAndCopied) {
  Publication a = Publication::apply("lib", Type("jar"), Extension("jar"), Classifier(""));
  Publication b = Publication::apply("lib", Type("jar"), Extension("jar"), Classifier(""));
  EXPECT_EQ(a.identity(), b.identity());
  EXPECT_EQ(a.withType(Type("jar")).identity(), a.identity());
  // Compares by value, not by identity: one differing extension must be enough.
  EXPECT_NE(a.withExt(Extension("pom")), a);
  EXPECT_EQ(a.withClassifier(Classifier("x")).classifier(), Classifier("x"));
  EXPECT_EQ(a.toString(), "Publication(lib, Type(jar), Extension(jar), Classifier())");
  // Names are not path-checked.
  EXPECT_EQ(Publication::apply("a/b", Type(""), Extension(""), Classifier("")).name(), "a/b");
}

TEST(Publication, EmptinessAttributesAndProperties) {
  EXPECT_TRUE(Publication::empty().isEmpty());
  EXPECT_EQ(Publication::empty(), Publication::apply("", Type(""), Extension(""), Classifier("")));
  // The extension alone makes a publication non-empty, although the attributes made from it would
  // be empty.
  EXPECT_FALSE(Publication::apply("", Type(""), Extension("jar"), Classifier("")).isEmpty());
  Publication p = Publication::apply("lib", Type("test-jar"), Extension("jar"), Classifier("tests"));
  EXPECT_EQ(p.attributes(), Attributes(Type("test-jar"), Classifier("tests")));
  EXPECT_FALSE(Attributes(Type(""), Classifier("sources")).isEmpty());
  EXPECT_TRUE(Attributes::empty().isEmpty());
  EXPECT_EQ(Attributes::empty().toString(), "Attributes(Type(), Classifier())");
  EXPECT_EQ(Attributes(Type("a"), Classifier("b")).hashCode(), Attributes(Type("a"), Classifier("b")).hashCode());

  EXPECT_TRUE(Publication::apply("", Type("${packaging}"), Extension(""), Classifier("")).attributesHaveProperties());
  EXPECT_TRUE(Publication::apply("", Type(""), Extension(""), Classifier("${os}")).attributesHaveProperties());
  // Name and extension both hold a "$" here, yet the answer is false, since only type and
  // classifier are searched.
  EXPECT_FALSE(Publication::apply("${x}", Type(""), Extension("$e"), Classifier("")).attributesHaveProperties());
}

}  // namespace
}  // namespace pelorand::core
