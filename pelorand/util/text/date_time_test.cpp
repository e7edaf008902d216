// DateTime keeps the record contract.
#include "pelorand/util/text/date_time.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/record_contract.h"

namespace testing_support {

template <>
struct RecordSamples<pelorand::util::DateTime> {
  static pelorand::util::DateTime base() { return pelorand::util::DateTime(2024, 3, 1, 12, 5, 59); }
  static std::vector<pelorand::util::DateTime> changed() {
    return {pelorand::util::DateTime(2025, 3, 1, 12, 5, 59), pelorand::util::DateTime(2024, 4, 1, 12, 5, 59),
            pelorand::util::DateTime(2024, 3, 2, 12, 5, 59), pelorand::util::DateTime(2024, 3, 1, 13, 5, 59),
            pelorand::util::DateTime(2024, 3, 1, 12, 6, 59), pelorand::util::DateTime(2024, 3, 1, 12, 5, 58)};
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(DateTime, RecordContract, ::testing::Types<pelorand::util::DateTime>);

}  // namespace testing_support
