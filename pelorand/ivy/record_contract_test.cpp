// The Ivy pattern records under the shared record contract.
#include "testing/record_contract.h"

#include "pelorand/ivy/pattern.h"
#include "pelorand/ivy/properties_pattern.h"

namespace testing_support {

using pelorand::ivy::Pattern;
using pelorand::ivy::PropertiesPattern;
using PP = PropertiesPattern;

// The samples under changed() must each differ from base(). These specialisations have to come
// before the suite is instantiated below.
template <>
struct RecordSamples<Pattern::Const> {
  static Pattern::Const base() { return Pattern::Const("a"); }
  static std::vector<Pattern::Const> changed() { return {Pattern::Const("b")}; }
};
template <>
struct RecordSamples<Pattern::Var> {
  static Pattern::Var base() { return Pattern::Var("a"); }
  static std::vector<Pattern::Var> changed() { return {Pattern::Var("b")}; }
};
// Only the kind of the second element changes; its text stays "b", so the kind itself must count
// in the comparison.
template <>
struct RecordSamples<Pattern::Opt> {
  static Pattern::Opt base() { return Pattern::Opt({Pattern::Const("a"), Pattern::Var("b")}); }
  static std::vector<Pattern::Opt> changed() { return {Pattern::Opt({Pattern::Const("a"), Pattern::Const("b")})}; }
};
// One sample wraps the variable in a group, the other drops it, covering both nesting and length.
template <>
struct RecordSamples<Pattern> {
  static Pattern base() { return Pattern({Pattern::Const("a"), Pattern::Var("b")}); }
  static std::vector<Pattern> changed() {
    return {Pattern({Pattern::Const("a"), Pattern::Opt({Pattern::Var("b")})}), Pattern({Pattern::Const("a")})};
  }
};
// An absent alternative and an empty one must stay distinct: "${a}" fails without a value, while
// "${a-}" resolves to nothing.
template <>
struct RecordSamples<PP::Prop> {
  static PP::Prop base() { return PP::Prop("a", std::nullopt); }
  static std::vector<PP::Prop> changed() { return {PP::Prop("b", std::nullopt), PP::Prop("a", PP::Chunks{})}; }
};
template <>
struct RecordSamples<PP> {
  static PP base() { return PP({PP::Const("a")}); }
  static std::vector<PP> changed() { return {PP({PP::Var("a")}), PP({})}; }
};

using IvyRecords = ::testing::Types<Pattern::Const, Pattern::Var, Pattern::Opt, Pattern, PP::Prop, PP>;
// A record type is checked here only if it is in IvyRecords and has a RecordSamples
// specialisation.
INSTANTIATE_TYPED_TEST_SUITE_P(Ivy, RecordContract, IvyRecords);

}  // namespace testing_support
