// The contract every record built on util/record.h keeps, as one typed test suite. A record's
// tests give samples and instantiate it:
//
//   template <> struct pelorand::testing::RecordSamples<Point> {
//     static Point base() { return Point(1, "a"); }
//     // Values that differ from base() in one listed field each.
//     static std::vector<Point> changed() { return {Point(2, "a"), Point(1, "b")}; }
//   };
//   using Records = ::testing::Types<Point, Line>;
//   INSTANTIATE_TYPED_TEST_SUITE_P(Core, RecordContract, Records);
//
// Checked: equal values (built twice) are equal and hash alike, also through std::hash;
// each changed value is unequal both ways; the record's ==, hashCode and toString are the
// helper's; the field view follows the declaration; and without an own text form the text is
// "Name(f1, f2, …)" of the fields, and a changed field changes it unless some field has its
// own (masked) text.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "pelorand/util/record.h"

namespace pelorand::testing {

template <class R>
struct RecordSamples;

template <class R>
class RecordContract : public ::testing::Test {};

TYPED_TEST_SUITE_P(RecordContract);

TYPED_TEST_P(RecordContract, EqualValuesHashAlike) {
  using R = TypeParam;
  const R a = RecordSamples<R>::base();
  const R b = RecordSamples<R>::base();
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_EQ(std::hash<R>{}(a), std::hash<R>{}(b));
  EXPECT_EQ(a.toString(), b.toString());
  const R copy = a;
  EXPECT_TRUE(copy == a);
  EXPECT_EQ(copy.hashCode(), a.hashCode());
}

TYPED_TEST_P(RecordContract, ChangedFieldChangesEquality) {
  using R = TypeParam;
  const R a = RecordSamples<R>::base();
  const std::vector<R> changed = RecordSamples<R>::changed();
  ASSERT_FALSE(changed.empty()) << "samples must change at least one field";
  constexpr bool showsEveryField = util::record::textShowsEveryField<R>;
  for (std::size_t i = 0; i < changed.size(); ++i) {
    SCOPED_TRACE("changed sample " + std::to_string(i) + ": " + changed[i].toString());
    EXPECT_FALSE(changed[i] == a);
    EXPECT_FALSE(a == changed[i]);
    if constexpr (showsEveryField) {
      EXPECT_NE(changed[i].toString(), a.toString());
    }
  }
}

TYPED_TEST_P(RecordContract, MembersComeFromTheFieldList) {
  using R = TypeParam;
  std::vector<R> values = RecordSamples<R>::changed();
  values.push_back(RecordSamples<R>::base());
  for (const R& r : values) {
    EXPECT_EQ(r.hashCode(), util::record::hash(r));
    EXPECT_EQ(r.toString(), util::record::text(r));
    EXPECT_TRUE(util::record::equal(r, r));
  }
}

TYPED_TEST_P(RecordContract, FieldViewFollowsTheDeclaration) {
  using R = TypeParam;
  const R a = RecordSamples<R>::base();
  constexpr int arity = util::record::arity<R>();
  EXPECT_EQ(R::productArity(), arity);
  EXPECT_EQ(R::productPrefix(), util::record::prefix<R>());
  EXPECT_FALSE(R::productPrefix().empty());

  std::vector<std::string> visited;
  util::record::forEachElement(a, [&](std::string_view name, const auto&) { visited.emplace_back(name); });
  ASSERT_EQ(static_cast<int>(visited.size()), arity);
  std::set<std::string> distinct(visited.begin(), visited.end());
  EXPECT_EQ(distinct.size(), visited.size()) << "field names repeat";
  for (int i = 0; i < arity; ++i) {
    EXPECT_EQ(R::productElementName(i), visited[static_cast<std::size_t>(i)]);
    std::string seen;
    a.productElement(i, [&](std::string_view name, const auto&) { seen = name; });
    EXPECT_EQ(seen, visited[static_cast<std::size_t>(i)]);
  }
  for (int bad : {-1, arity}) {
    EXPECT_THROW(a.productElement(bad, [](std::string_view, const auto&) {}), util::record::IndexOutOfBounds);
    EXPECT_THROW((void)R::productElementName(bad), util::record::IndexOutOfBounds);
  }

  constexpr bool ownText = util::record::hasOwnText<R>;
  if constexpr (!ownText) {
    EXPECT_EQ(a.toString(), util::text::framed(R::productPrefix(), util::record::fieldTexts(a)));
  }
}

REGISTER_TYPED_TEST_SUITE_P(RecordContract, EqualValuesHashAlike, ChangedFieldChangesEquality,
                            MembersComeFromTheFieldList, FieldViewFollowsTheDeclaration);

}  // namespace pelorand::testing
