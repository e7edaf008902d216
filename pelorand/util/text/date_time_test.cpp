// DateTime keeps the record contract.
#include "pelorand/util/text/date_time.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/record_contract.h"

namespace pelorand::testing {

template <>
struct RecordSamples<util::DateTime> {
  // The six values are all different, so swapping any two fields yields another DateTime.
  static util::DateTime base() { return util::DateTime(2024, 3, 1, 12, 5, 59); }
  // Each sample changes exactly one field of base(), from year down to second, so a field missing
  // from the record shape leaves one sample equal to it.
  static std::vector<util::DateTime> changed() {
    return {util::DateTime(2025, 3, 1, 12, 5, 59), util::DateTime(2024, 4, 1, 12, 5, 59),
            util::DateTime(2024, 3, 2, 12, 5, 59), util::DateTime(2024, 3, 1, 13, 5, 59),
            util::DateTime(2024, 3, 1, 12, 6, 59), util::DateTime(2024, 3, 1, 12, 5, 58)};
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(DateTime, RecordContract, ::testing::Types<util::DateTime>);

}  // namespace pelorand::testing
