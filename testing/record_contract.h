// The contract every record built on util/record/record.h keeps, as one typed test suite over the
// records' public members. A record's tests give samples and instantiate it:
//
//   template <> struct testing_support::RecordSamples<Point> {
//     static Point base() { return Point(1, "a"); }
//     // Values that differ from base() in one field each, and so are unequal to it.
//     static std::vector<Point> changed() { return {Point(2, "a"), Point(1, "b")}; }
//     // Optional, where the record's shape is not its own `recordShape()` (it sits on a
//     // storage struct in the .cpp), or to say it outright:
//     //   static constexpr bool ownText = true;  (its own text form)
//     //   static constexpr bool ownHash = true;  (a hash other than the 17/37 chain)
//   };
//   using Records = ::testing::Types<Point, Line>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(Core, RecordContract, Records);
//
// Checked: equal values (built twice, or copied) are equal and hash alike, also through
// std::hash where the record has one; each changed value is unequal both ways, also through
// `sameAs` where the record is a kind of an open hierarchy; the field view has productArity
// distinct named fields and refuses other positions; and unless the record keeps its own
// rule, its text is "Prefix(f1, f2, …)" and its hash the 17/37 chain over the view's fields.
// A sum type answers for each value's case (`recordRules()`), so its samples may mix cases.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "pelorand/util/record/hashing.h"
#include "pelorand/util/record/record.h"
#include "pelorand/util/record/text_form.h"

namespace testing_support {

template <class R>
struct RecordSamples;

// A record keeps its own text form or hash when its samples say so, or when the shape it
// names itself has that hook.
template <class R>
constexpr bool ownText() {
  if constexpr (requires { RecordSamples<R>::ownText; }) {
    return RecordSamples<R>::ownText;
  } else if constexpr (pelorand::util::record::Access::hasShape<R>()) {
    return pelorand::util::record::ShapeOf<R>::kOwnText;
  } else {
    return false;
  }
}
template <class R>
constexpr bool ownHash() {
  if constexpr (requires { RecordSamples<R>::ownHash; }) {
    return RecordSamples<R>::ownHash;
  } else if constexpr (pelorand::util::record::Access::hasShape<R>()) {
    return pelorand::util::record::ShapeOf<R>::kOwnHash;
  } else {
    return false;
  }
}

// The rules value `r` keeps: what its samples say, else what a sum type says for the case it
// is (`recordRules()`), else its shape's.
template <class R>
pelorand::util::record::Rules rulesFor(const R& r) {
  pelorand::util::record::Rules rules{ownText<R>(), ownHash<R>()};
  if constexpr (requires { r.recordRules(); }) {
    const pelorand::util::record::Rules own = r.recordRules();
    if constexpr (!requires { RecordSamples<R>::ownText; }) rules.ownText = own.ownText;
    if constexpr (!requires { RecordSamples<R>::ownHash; }) rules.ownHash = own.ownHash;
  }
  return rules;
}

// The record's own hash: `hashCode()`, or `hash()` in the version model.
template <class R>
auto recordHash(const R& r) {
  if constexpr (requires { r.hashCode(); }) {
    return r.hashCode();
  } else {
    return r.hash();
  }
}

template <class R>
std::vector<R> allSamples() {
  std::vector<R> values = RecordSamples<R>::changed();
  values.push_back(RecordSamples<R>::base());
  return values;
}

template <class R>
class RecordContract : public ::testing::Test {};

TYPED_TEST_SUITE_P(RecordContract);

TYPED_TEST_P(RecordContract, EqualValuesHashAlike) {
  using R = TypeParam;
  const R a = RecordSamples<R>::base();
  const R b = RecordSamples<R>::base();
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_EQ(recordHash(a), recordHash(b));
  if constexpr (std::is_default_constructible_v<std::hash<R>>) {  // records kept out of hashed containers have none
    EXPECT_EQ(std::hash<R>{}(a), std::hash<R>{}(b));
  }
  EXPECT_EQ(a.toString(), b.toString());
  const R copy = a;
  EXPECT_TRUE(copy == a);
  EXPECT_EQ(recordHash(copy), recordHash(a));
  if constexpr (requires { a.sameAs(b); }) {  // compared through its base as well
    EXPECT_TRUE(a.sameAs(b));
    EXPECT_TRUE(b.sameAs(a));
  }
}

TYPED_TEST_P(RecordContract, ChangedFieldChangesEquality) {
  using R = TypeParam;
  const R a = RecordSamples<R>::base();
  const std::vector<R> changed = RecordSamples<R>::changed();
  ASSERT_FALSE(changed.empty()) << "samples must change at least one field";
  for (std::size_t i = 0; i < changed.size(); ++i) {
    SCOPED_TRACE("changed sample " + std::to_string(i) + ": " + std::string(changed[i].toString()));
    EXPECT_FALSE(changed[i] == a);
    EXPECT_FALSE(a == changed[i]);
    if constexpr (requires { a.sameAs(changed[i]); }) {
      EXPECT_FALSE(changed[i].sameAs(a));
      EXPECT_FALSE(a.sameAs(changed[i]));
    }
  }
}

TYPED_TEST_P(RecordContract, TextAndHashFollowTheFields) {
  using R = TypeParam;
  for (const R& r : allSamples<R>()) {
    SCOPED_TRACE(std::string(r.toString()));
    std::vector<std::string> texts;
    pelorand::util::hashing::Record hash(r.productPrefix());
    for (int i = 0; i < r.productArity(); ++i) {
      const pelorand::util::record::Element e = r.productElement(i);
      texts.push_back(e.text());
      hash.add(e.hash());
    }
    const pelorand::util::record::Rules rules = rulesFor(r);
    if (!rules.ownText) {
      EXPECT_EQ(r.toString(), pelorand::util::text::framed(r.productPrefix(), texts));
    }
    if (!rules.ownHash) {
      EXPECT_EQ(static_cast<std::int64_t>(recordHash(r)), hash.result());
    }
  }
}

TYPED_TEST_P(RecordContract, FieldViewFollowsTheDeclaration) {
  using R = TypeParam;
  const R a = RecordSamples<R>::base();
  const int arity = a.productArity();
  EXPECT_FALSE(a.productPrefix().empty());
  std::set<std::string> names;
  for (int i = 0; i < arity; ++i) {
    const std::string name(a.productElement(i).name());
    EXPECT_FALSE(name.empty()) << i;
    names.insert(name);
  }
  EXPECT_EQ(static_cast<int>(names.size()), arity) << "field names repeat";
  for (int bad : {-1, arity}) {
    try {
      (void)a.productElement(bad);
      ADD_FAILURE() << "position " << bad << " accepted";
    } catch (const pelorand::util::record::IndexOutOfBounds& e) {
      EXPECT_EQ(std::string(e.what()), std::to_string(bad));  // the message is the position
    }
  }
}

REGISTER_TYPED_TEST_SUITE_P(RecordContract, EqualValuesHashAlike, ChangedFieldChangesEquality,
                            TextAndHashFollowTheFields, FieldViewFollowsTheDeclaration);

}  // namespace testing_support
