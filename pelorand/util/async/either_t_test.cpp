/*
 * Runs EitherT chains on a real thread pool and checks which side each combinator touches, when
 * user functions are called and how many jobs a run costs. A shared counter shows that functions
 * for the other side are not called, and a counting executor shows that passing a side on needs no
 * job. The later tests separate a left, which is an ordinary value, from a failure of the Task
 * itself, which no combinator handles.
 */
#include "pelorand/util/async/either_t.h"

#include "pelorand/util/async/thread_pool.h"
#include "testing/task_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace pelorand::util {
namespace {

using E = EitherT<std::string, int>;
using Either = E::Either;

// Builds the left side explicitly with std::unexpect; a plain Either(3) is a right.
Either left(const std::string& s) { return Either(std::unexpect, s); }

class EitherTTest : public ::testing::Test {
 protected:
  // Blocks for the result and rethrows a failure of the Task, so tests of failures either expect a
  // throw or read the future instead.
  Either run(const E& e) { return e.run().unsafeRun(pool_); }
  ThreadPool pool_{4, "either"};
  // Atomic because the counted functions may run on pool threads while the test thread reads the
  // value.
  std::atomic<int> calls_{0};
};

TEST_F(EitherTTest, BuildersMakeTheirFinishedFutureOnceForEveryRun) {
  for (const auto& e : {E::point(3), E::FromEither::apply(left("not found"))}) {
    auto a = e.run().future(pool_);
    EXPECT_TRUE(a.isCompleted());
    // Both calls must return equal futures: a finished Task holds one future and does not create
    // another for each run.
    EXPECT_EQ(a, e.run().future(pool_));
  }
  EXPECT_EQ(run(E::point(3)), Either(3));
  EXPECT_EQ(run(E::FromEither::apply(left("not found"))), left("not found"));
  EXPECT_EQ(run(E(Task<Either>::delay([] { return Either(4); }))), Either(4));
}

TEST_F(EitherTTest, EachCombinatorActsOnItsSideAndPassesTheOtherOn) {
  // The comma expression counts the call and then yields the value, so the lambda's result type is
  // that of its second operand.
  auto countedMap = [&](int v) { return ++calls_, std::to_string(v); };
  auto countedLeft = [&](const std::string& l) { return ++calls_, static_cast<int>(l.size()); };
  EXPECT_EQ(run(E::point(2).map([](int v) { return v * 10; })), Either(20));
  EXPECT_EQ(E::FromEither::apply(left("x")).map(countedMap).run().unsafeRun(pool_),
            (std::expected<std::string, std::string>(std::unexpect, "x")));
  EXPECT_EQ(E::point(2).leftMap(countedLeft).run().unsafeRun(pool_), (std::expected<int, int>(2)));
  // The mapping function returns a size, so the left type changes from std::string to std::size_t
  // while the right type stays int.
  EXPECT_EQ(E::FromEither::apply(left("abc")).leftMap([](const std::string& l) { return l.size(); }).run().unsafeRun(pool_),
            (std::expected<int, std::size_t>(std::unexpect, 3u)));

  EXPECT_EQ(run(E::point(2).flatMap([](int v) { return E::point(v + 1); })), Either(3));
  // The left produced by the continuation becomes the result, so a right can still turn into a
  // left halfway along a chain.
  EXPECT_EQ(run(E::point(2).flatMap([](int) { return E::FromEither::apply(left("second")); })), left("second"));
  EXPECT_EQ(run(E::FromEither::apply(left("first")).flatMap([&](int v) { return ++calls_, E::point(v); })), left("first"));

  // The left "no" has two characters, so the recovery yields right(2).
  EXPECT_EQ(run(E::FromEither::apply(left("no")).leftFlatMap([](const std::string& l) { return E::point(int(l.size())); })),
            Either(2));
  EXPECT_EQ(run(E::point(5).leftFlatMap([&](const std::string&) { return ++calls_, E::point(0); })), Either(5));
  // Covers the four counted functions above, each of which was given to a combinator whose side
  // did not arrive.
  EXPECT_EQ(calls_.load(), 0);
}

// The side a combinator does not act on goes on where it arrives, without a job.
TEST_F(EitherTTest, TheSideThatPassesNeedsNoJob) {
  // Wraps the pool and counts the jobs handed to it, so work done in place does not show up.
  testing_support::CountingExecutor counted(pool_);
  auto lefts = E::FromEither::apply(left("missing"))
                   .map([](int v) { return v + 1; })
                   .flatMap([](int v) { return E::point(v); });
  EXPECT_EQ(lefts.run().unsafeRun(counted), left("missing"));
  auto rights = E::point(7)
                    .leftMap([](const std::string& l) { return l + "!"; })
                    .leftFlatMap([](const std::string&) { return E::point(0); })
                    .orElse([] { return E::point(0); });
  EXPECT_EQ(rights.run().unsafeRun(counted), Either(7));
  // Five combinators ran across the two chains, and in each one the value was on the side that
  // passes.
  EXPECT_EQ(counted.jobs(), 0);
  EXPECT_EQ(E::point(7).map([](int v) { return v + 1; }).run().unsafeRun(counted), Either(8));
  // The count goes from 0 to 1: a map that really calls its function takes one job.
  EXPECT_EQ(counted.jobs(), 1);
}

TEST_F(EitherTTest, OrElseBuildsTheAlternativeOnlyForALeftAndAnewOnEachRun) {
  auto alternative = [&] {
    ++calls_;
    return E::FromEither::apply(left("second"));
  };
  EXPECT_EQ(run(E::point(1).orElse(alternative)), Either(1));
  EXPECT_EQ(calls_.load(), 0);
  // Only describes the computation; the alternative is invoked when the chain is run.
  auto e = E::FromEither::apply(left("first")).orElse(alternative);
  EXPECT_EQ(calls_.load(), 0);  // building runs nothing
  EXPECT_EQ(run(e), left("second"));
  EXPECT_EQ(run(e), left("second"));
  // Two runs build the alternative twice, since its result is not kept between runs.
  EXPECT_EQ(calls_.load(), 2);
  EXPECT_EQ(run(E::FromEither::apply(left("first")).orElse([] { return E::point(9); })), Either(9));
}

TEST_F(EitherTTest, AFailureOfTheTaskPassesEveryCombinatorUnchanged) {
  auto error = std::make_exception_ptr(std::runtime_error("socket closed"));
  // The chain holds functions for both sides, including two that would recover from a left, so a
  // failure wrongly treated as a left would end as a right.
  auto chained = E(Task<Either>::fail(error))
                     .map([](int v) { return v; })
                     .leftMap([](const std::string& l) { return l; })
                     .flatMap([](int v) { return E::point(v); })
                     .leftFlatMap([](const std::string&) { return E::point(0); })
                     .orElse([] { return E::point(1); });
  // Compares exception_ptr values, so the very same exception object must come out; a copy or a
  // wrapped error would not be equal.
  EXPECT_EQ(chained.run().future(pool_).awaitAttempt().error(), error);
}

TEST_F(EitherTTest, AnErrorThrownByAFunctionFailsTheRun) {
  // The return type must be spelled out, because a body that only throws would be deduced as void
  // and flatMap needs an EitherT.
  auto thrown = E::point(1).flatMap([](int) -> E { throw std::invalid_argument("bad pom"); });
  EXPECT_THROW(thrown.run().unsafeRun(pool_), std::invalid_argument);
  auto alt = E::FromEither::apply(left("x")).orElse([]() -> E { throw std::invalid_argument("bad alternative"); });
  EXPECT_THROW(alt.run().unsafeRun(pool_), std::invalid_argument);
}

TEST_F(EitherTTest, EqualityFollowsTheTask) {
  auto a = E::point(1);
  auto b = a;
  EXPECT_EQ(a, b);
  // Equality is about the shared Task, not the value: two separately built point(1) differ, while
  // the copy b equals a.
  EXPECT_NE(a, E::point(1));
  EXPECT_EQ(std::hash<E>()(a), std::hash<E>()(b));
  EXPECT_EQ(a.toString(), "EitherT(" + a.run().toString() + ")");
}

}  // namespace
}  // namespace pelorand::util
