/*
 * Checks the order in which validations and traversals report errors and how often they call the
 * function given to them. The first four tests cover `ValidationNel` alone: building, `map`,
 * `zip`, then equality, hash and text. The last two run both traversals, called directly and
 * through `TraverseOps`, with lambdas that record their calls. Those records tell stopping at the
 * first error apart from going through the whole sequence, which the returned value alone would
 * not always show.
 */
#include "pelorand/util/validation/validation_nel.h"

#include "pelorand/util/validation/traverse.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace pelorand::util {
namespace {

using V = ValidationNel<std::string, int>;

// Needs a failed `v`: reading `error()` of a `std::expected` that holds a value is undefined
// behaviour.
std::vector<std::string> errorsOf(const auto& v) { return v.either().error().toVector(); }

TEST(ValidationNel, BuildersAndFromEither) {
  EXPECT_TRUE(V::success(1).isSuccess());
  EXPECT_EQ(*V::success(1).either(), 1);
  EXPECT_EQ(errorsOf(V::failure("e")), std::vector<std::string>{"e"});
  EXPECT_EQ(errorsOf(V::failures("e", {})), std::vector<std::string>{"e"});
  EXPECT_EQ(errorsOf(V::failures("e", {"f", "g"})), (std::vector<std::string>{"e", "f", "g"}));
  // The single error of the `std::expected` becomes a list of one, so it equals what `failure`
  // builds.
  EXPECT_EQ(V::fromEither(std::expected<int, std::string>(std::unexpect, "bad")), V::failure("bad"));
  EXPECT_EQ(V::fromEither(std::expected<int, std::string>(2)), V::success(2));
}

TEST(ValidationNel, MapTouchesOnlyASuccess) {
  int calls = 0;
  EXPECT_EQ(V::success(2).map([](int v) { return std::to_string(v); }),
            (ValidationNel<std::string, std::string>::success("2")));
  // The comma expression counts the call and yields `v`, so the result type stays `int` and
  // `calls` shows whether the function ran.
  auto failed = V::failures("a", {"b"}).map([&](int v) { return ++calls, v; });
  EXPECT_EQ(errorsOf(failed), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(calls, 0);
}

TEST(ValidationNel, ZipCollectsTheErrorsOfTheFailedOnesInOrder) {
  auto ok = ValidationNel<std::string, std::string>::success("x");
  auto okToo = ValidationNel<std::string, double>::success(0.5);
  EXPECT_EQ(V::success(1).zip(ok, okToo),
            (ValidationNel<std::string, std::tuple<int, std::string, double>>::success({1, "x", 0.5})));
  auto failedB = ValidationNel<std::string, std::string>::failure("b");
  auto failedC = ValidationNel<std::string, double>::failures("q", {"r"});
  // The success in the middle adds nothing, and the list of `failedC` is flattened after "p": "p",
  // then "q", "r".
  EXPECT_EQ(errorsOf(V::failure("p").zip(ok, failedC)), (std::vector<std::string>{"p", "q", "r"}));
  EXPECT_EQ(errorsOf(V::success(1).zip(failedB, okToo)), std::vector<std::string>{"b"});
  EXPECT_EQ(errorsOf(V::failure("a").zip(failedB, failedC)), (std::vector<std::string>{"a", "b", "q", "r"}));
}

TEST(ValidationNel, EqualityHashAndText) {
  EXPECT_EQ(V::failures("a", {"b"}), V::failures("a", {"b"}));
  // The first errors agree here, so the difference must come from the tail.
  EXPECT_NE(V::failures("a", {"b"}), V::failures("a", {}));
  EXPECT_NE(V::success(1), V::success(2));
  EXPECT_EQ(std::hash<V>()(V::failures("a", {"b"})), std::hash<V>()(V::failures("a", {"b"})));
  EXPECT_EQ(V::success(3).toString(), "ValidationNel(Right(3))");
  EXPECT_EQ(V::failures("a", {"b"}).toString(), "ValidationNel(Left(NonEmptyList(a, b)))");
}

TEST(Traverse, EitherTraverseStopsAtTheFirstLeft) {
  using R = std::expected<int, std::string>;
  std::vector<int> seen;
  auto f = [&](const std::string& s) -> R {
    // Recorded before the error check, so the element that fails is counted too.
    seen.push_back(static_cast<int>(seen.size()));
    if (s.starts_with("!")) return R(std::unexpect, s.substr(1));
    return R(static_cast<int>(s.size()));
  };
  EXPECT_EQ(eitherTraverse(std::vector<std::string>{}, f), (std::expected<std::vector<int>, std::string>(std::vector<int>{})));
  EXPECT_EQ(eitherTraverse(std::vector<std::string>{"a", "bb"}, f), (std::expected<std::vector<int>, std::string>(std::vector<int>{1, 2})));
  seen.clear();
  std::vector<std::string> mixed{"a", "!x", "ccc", "!y"};
  EXPECT_EQ(TraverseOps(mixed).eitherTraverse(f), (std::expected<std::vector<int>, std::string>(std::unexpect, "x")));
  // "a" and "!x" were visited; "ccc" and "!y" were not, so the second error never shows.
  EXPECT_EQ(seen.size(), 2u);
}

TEST(Traverse, ValidationNelTraverseAppliesToAllAndCollectsEveryError) {
  int calls = 0;
  auto f = [&](const std::vector<std::string>& errors) {
    ++calls;
    // The value is the number of the call, so the expected {1, 2} below also proves the order of
    // application. The empty sequence checked first leaves the counter at 0.
    if (errors.empty()) return V::success(calls);
    return V::failures(errors.front(), std::vector<std::string>(errors.begin() + 1, errors.end()));
  };
  using Elements = std::vector<std::vector<std::string>>;
  EXPECT_EQ(validationNelTraverse(Elements{}, f), (ValidationNel<std::string, std::vector<int>>::success({})));
  EXPECT_EQ(validationNelTraverse(Elements{{}, {}}, f), (ValidationNel<std::string, std::vector<int>>::success({1, 2})));
  calls = 0;
  Elements mixed{{}, {"x"}, {}, {"y", "z"}};
  auto result = TraverseOps(mixed).validationNelTraverse(f);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(errorsOf(result), (std::vector<std::string>{"x", "y", "z"}));
  // Equal errors from different elements are both kept.
  EXPECT_EQ(errorsOf(validationNelTraverse(Elements{{"x"}, {"x"}}, f)), (std::vector<std::string>{"x", "x"}));
}

}  // namespace
}  // namespace pelorand::util
