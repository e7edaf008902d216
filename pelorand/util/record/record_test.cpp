/*
 * Checks the helper that builds equality, hash, text and indexed field access for a type from a
 * declared list of its fields. Small sample types declare such a list, some adding hooks that
 * replace one of the derived behaviours, and two more choose between several lists by a kind or by
 * a variant. RecordSamples then supplies a base value and changed values per type to the shared
 * RecordContract suite. The tests after that pin exact hashes, texts and element lookups, and
 * finish with comparison through a polymorphic base.
 */
#include "pelorand/util/record/record.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "testing/record_contract.h"

namespace pelorand::util {
namespace {

namespace hashing = util::hashing;

// Fields of many kinds, all defaults.
class Plain : public record::Derive<Plain> {
 public:
  Plain(std::string name, int count, bool flag, std::optional<std::string> note, std::vector<std::string> items,
        std::map<std::string, std::string> tags)
      : name_(std::move(name)),
        count_(count),
        flag_(flag),
        note_(std::move(note)),
        items_(std::move(items)),
        tags_(std::move(tags)) {}
  const std::string& name() const { return name_; }

 private:
  friend record::Access;
  // The order here is behaviour, not layout: it fixes the index given to productElement, the order
  // in toString and the order in which hashes are chained. For example, count comes second, so it
  // is element 1. Moving a field changes the hash that the chain test expects.
  static constexpr auto recordShape() {
    return record::shape("Plain", record::field("name", &Plain::name_), record::field("count", &Plain::count_),
                         record::field("flag", &Plain::flag_), record::field("note", &Plain::note_),
                         record::field("items", &Plain::items_), record::field("tags", &Plain::tags_));
  }
  std::string name_;
  int count_;
  bool flag_;
  std::optional<std::string> note_;
  std::vector<std::string> items_;
  std::map<std::string, std::string> tags_;
};

// Read through an accessor, one field with its own text, a memo outside equality and a
// cached hash.
class Memo : public record::Derive<Memo> {
 public:
  explicit Memo(std::string key, std::string secret) : key_(std::move(key)), secret_(std::move(secret)) {}
  const std::string& key() const { return key_; }
  // Computes the hash on the first call and returns the stored one afterwards. It asks for
  // fieldsHash, which works from the field list, because calling hashCode here would recurse. A
  // separate flag marks the cache as filled, since 0 can be a real hash. The cache cannot go stale
  // while the class has no way to change key_ or secret_ in place.
  std::int32_t hashCode() const {
    if (!hashed_) {
      hash_ = record::fieldsHash(*this);
      hashed_ = true;
    }
    return hash_;
  }
  void touch() const { ++uses_; }

 private:
  friend record::Access;
  static constexpr auto recordShape() {
    // The text hook masks secret in the output and nothing else: two values with different secrets
    // remain unequal. The counter and the two cache members are left out of the list, so using a
    // value does not change what it equals.
    return record::shape("Memo", record::field("key", &Memo::key),
                         record::field("secret", &Memo::secret_).text([](const std::string&) { return "****"; }));
  }
  std::string key_;
  std::string secret_;
  mutable int uses_ = 0;
  mutable bool hashed_ = false;
  mutable std::int32_t hash_ = 0;
};

// Equality and hash by the text alone; the parsed part is a field of the view only.
class Text : public record::Derive<Text> {
 public:
  Text(std::string text, int parsed) : text_(std::move(text)), parsed_(parsed) {}

 private:
  friend record::Access;
  // The equality and hash hooks must read the same data. Both use text_ alone, so Text("1.0", 1)
  // and Text("1.0", 2) are equal and also hash alike; adding parsed_ to the hash only would break
  // that.
  static constexpr auto recordShape() {
    return record::shape("Text", record::field("text", &Text::text_), record::field("parsed", &Text::parsed_))
        .withEquality([](const Text& a, const Text& b) { return a.text_ == b.text_; })
        .withHash([](const Text& t) { return hashing::ofString(t.text_); })
        .withText([](const Text& t) { return "Text.Lazy(" + t.text_ + ", [unparsed])"; });
  }
  std::string text_;
  int parsed_;
};

// A nested record and a shared source compared by identity.
class Outer : public record::Derive<Outer> {
 public:
  Outer(Plain inner, std::shared_ptr<const int> source) : inner_(std::move(inner)), source_(std::move(source)) {}

 private:
  friend record::Access;
  // The source has no equality hook, so the shared pointer's own comparison applies: two pointers
  // to separate ints holding 7 differ. Its text is a fixed word, which keeps an address or the
  // pointed-at value out of the output.
  static constexpr auto recordShape() {
    return record::shape("Outer", record::field("inner", &Outer::inner_),
                         record::field("source", &Outer::source_).text([](const auto&) { return "[lazy]"; }));
  }
  Plain inner_;
  std::shared_ptr<const int> source_;
};

// One shared object for the samples, so that two separately built Outer values can hold the same
// pointer and compare equal.
const std::shared_ptr<const int> kSource = std::make_shared<const int>(7);

// A value held by a shared pointer that compares and hashes by what it points at.
class Pointed : public record::Derive<Pointed> {
 public:
  explicit Pointed(std::string label) : label_(std::make_shared<const std::string>(std::move(label))) {}

 private:
  friend record::Access;
  // The three hooks dereference the pointer without a check, relying on the constructor having
  // filled it with make_shared. Equality and hash both go through to the string, so two separate
  // allocations of "a" are equal and hash alike.
  static constexpr auto recordShape() {
    return record::shape("Pointed", record::field("label", &Pointed::label_)
                                        .equal([](const auto& a, const auto& b) { return *a == *b; })
                                        .hash([](const auto& p) { return hashing::ofString(*p); })
                                        .text([](const auto& p) { return *p; }));
  }
  std::shared_ptr<const std::string> label_;
};

// A sum type whose cases share one storage struct: a case without fields and one with.
class Figure {
 public:
  enum class Kind { Dot, Circle };

 private:
  struct Data {
    Kind kind;
    int radius;
  };
  // The member pointer tells the helper where the kind is stored, and the kind picks which
  // description applies. Dot is a bare name, so radius is not part of it; Circle lists radius as
  // its one field.
  static constexpr auto cases() {
    return record::cases(&Data::kind, record::when(Kind::Dot, record::constant("Dot")),
                         record::when(Kind::Circle, record::shape("Circle", PELORAND_FIELD(radius))));
  }

 public:
  // The radius is set to 0 merely to give the storage a definite value; the Dot case does not read
  // it.
  static Figure dot() { return Figure({Kind::Dot, 0}); }
  static Figure circle(int radius) { return Figure({Kind::Circle, radius}); }

  // Figure does not derive from a helper base, so it forwards these members to cases() by hand,
  // passing the storage struct rather than itself.
  friend bool operator==(const Figure& a, const Figure& b) { return cases().equal(a.d_, b.d_); }
  std::int32_t hashCode() const { return cases().hash(d_); }
  std::string toString() const { return cases().text(d_); }
  int productArity() const { return cases().arity(d_); }
  std::string productPrefix() const { return cases().prefix(d_); }
  record::Element productElement(int i) const { return cases().element(d_, i); }
  record::Rules recordRules() const { return cases().rules(d_); }

 private:
  explicit Figure(Data d) : d_(d) {}
  Data d_;
};

// A sum type held as a std::variant of records.
class Mark : public record::DeriveCases<Mark> {
 public:
  // Left implicit on purpose: the samples and tests below write a Plain or a Text where a Mark is
  // wanted, and rely on this conversion.
  Mark(Plain p) : v_(std::move(p)) {}  // NOLINT: every case is a Mark
  Mark(Text t) : v_(std::move(t)) {}   // NOLINT

 private:
  friend record::Access;
  // Returns a reference so that a field view refers to the record held in v_ and not to a
  // temporary copy.
  const auto& recordCases() const noexcept { return v_; }
  std::variant<Plain, Text> v_;
};

}  // namespace
}  // namespace pelorand::util

// Invoked at global scope with both namespaces closed, because a std template cannot be
// specialised from inside pelorand::util. The unnamed namespace needs no mention, as its members
// are found through the enclosing one.
PELORAND_RECORD_STD_HASH(pelorand::util::Plain)
PELORAND_RECORD_STD_HASH(pelorand::util::Memo)
PELORAND_RECORD_STD_HASH(pelorand::util::Text)
PELORAND_RECORD_STD_HASH(pelorand::util::Outer)
PELORAND_RECORD_STD_HASH(pelorand::util::Pointed)
PELORAND_RECORD_STD_HASH(pelorand::util::Figure)
PELORAND_RECORD_STD_HASH(pelorand::util::Mark)

namespace testing_support {
using pelorand::util::Memo;
using pelorand::util::Outer;
using pelorand::util::Plain;
using pelorand::util::Text;

template <>
struct RecordSamples<Plain> {
  static Plain base() { return Plain("n", 1, true, "x", {"a", "b"}, {{"k", "v"}}); }
  // The samples change one field at a time, in shape order, so a field dropped from the list would
  // show up. The items sample swaps "a" and "b" instead of changing them, which makes sequence
  // order count.
  static std::vector<Plain> changed() {
    return {Plain("m", 1, true, "x", {"a", "b"}, {{"k", "v"}}), Plain("n", 2, true, "x", {"a", "b"}, {{"k", "v"}}),
            Plain("n", 1, false, "x", {"a", "b"}, {{"k", "v"}}),
            Plain("n", 1, true, std::nullopt, {"a", "b"}, {{"k", "v"}}),
            Plain("n", 1, true, "x", {"b", "a"}, {{"k", "v"}}), Plain("n", 1, true, "x", {"a", "b"}, {{"k", "w"}})};
  }
};
template <>
struct RecordSamples<Memo> {
  static Memo base() { return Memo("k", "s"); }
  // The second sample differs in the secret alone, though both values print the same text.
  static std::vector<Memo> changed() { return {Memo("j", "s"), Memo("k", "t")}; }
};
template <>
struct RecordSamples<Text> {  // own text and hash, found from its shape
  static Text base() { return Text("1.0", 1); }
  // A sample that changed just the parsed number would equal the base, so the text is what varies.
  static std::vector<Text> changed() { return {Text("1.1", 1)}; }
};
template <>
struct RecordSamples<Outer> {
  static Outer base() { return Outer(RecordSamples<Plain>::base(), pelorand::util::kSource); }
  static std::vector<Outer> changed() {
    // The front() reference points into a temporary vector, which lives until the end of this
    // return statement; the Plain has been copied by then. The second sample points at a fresh 7:
    // same number, different object, therefore a different Outer.
    return {Outer(RecordSamples<Plain>::changed().front(), pelorand::util::kSource),
            Outer(RecordSamples<Plain>::base(), std::make_shared<const int>(7))};
  }
};

template <>
struct RecordSamples<pelorand::util::Pointed> {
  static pelorand::util::Pointed base() { return pelorand::util::Pointed("a"); }
  static std::vector<pelorand::util::Pointed> changed() { return {pelorand::util::Pointed("b")}; }
};

template <>
struct RecordSamples<pelorand::util::Figure> {
  static pelorand::util::Figure base() { return pelorand::util::Figure::circle(1); }
  // One sample changes the field within the same case, the other changes the case itself.
  static std::vector<pelorand::util::Figure> changed() {
    return {pelorand::util::Figure::circle(2), pelorand::util::Figure::dot()};
  }
};

template <>
struct RecordSamples<pelorand::util::Mark> {
  // Converts a Plain to a Mark on return. The changed samples cover both another Plain and a
  // switch to the Text alternative, whose text "n" matches the base's name without making them
  // equal.
  static pelorand::util::Mark base() { return RecordSamples<Plain>::base(); }
  static std::vector<pelorand::util::Mark> changed() {
    return {RecordSamples<Plain>::changed().front(), pelorand::util::Text("n", 1)};
  }
};

using HelperRecords = ::testing::Types<Plain, Memo, Text, Outer, pelorand::util::Pointed, pelorand::util::Figure, pelorand::util::Mark>;
// Instantiates the registered contract tests once per listed type. It must stay below the
// RecordSamples specialisations, since a specialisation has to be declared before its first use. A
// new sample type needs both a specialisation and an entry in the list.
INSTANTIATE_TYPED_TEST_SUITE_P(Helper, RecordContract, HelperRecords);

}  // namespace testing_support

namespace pelorand::util {
namespace {

TEST(RecordHelper, FieldHashesOfEachKind) {
  struct Case {
    const char* what;
    std::int32_t got;
    std::int32_t want;
  };
  // Text hashes by the 31-multiplier rule: "ab" gives 31 * 97 + 98 = 3105. A present option hashes
  // as its content with nothing added, and an absent one gives 0. The last row feeds the same
  // entries in the opposite order to show that map order does not matter.
  const Case cases[] = {
      {"true", record::hashOf(true), 1231},
      {"false", record::hashOf(false), 1237},
      {"text", record::hashOf(std::string("ab")), 31 * 'a' + 'b'},
      {"integer", record::hashOf(42), 42},
      {"no option", record::hashOf(std::optional<std::string>()), 0},
      {"some option", record::hashOf(std::optional<std::string>("ab")), hashing::ofString("ab")},
      {"pair", record::hashOf(std::pair<std::string, bool>("a", true)), hashing::entry(hashing::ofString("a"), 1231)},
      {"sequence", record::hashOf(std::vector<int>{1, 2}), hashing::Ordered().add(1).add(2).result()},
      {"set", record::hashOf(std::set<int>{1, 2}), 3},
      {"map", record::hashOf(std::map<int, int>{{1, 2}, {3, 4}}),
       hashing::Unordered().add(hashing::entry(1, 2)).add(hashing::entry(3, 4)).result()},
      {"map in any order", record::hashOf(std::unordered_map<int, int>{{3, 4}, {1, 2}}),
       record::hashOf(std::map<int, int>{{1, 2}, {3, 4}})},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(RecordHelper, RecordHashIsTheSeventeenThirtySevenChainOverTheName) {
  const Plain p("n", 1, true, std::nullopt, {}, {});
  // The chain starts from the record's name and then takes six values in shape order. Empty fields
  // still take a step: the absent note adds 0, and the empty list and map add the result of an
  // accumulator that received nothing.
  const std::int32_t want = hashing::Record("Plain")
                                .addString("n")
                                .add(1)
                                .addBool(true)
                                .add(0)
                                .add(hashing::Ordered().result())
                                .add(hashing::Unordered().result())
                                .result();
  EXPECT_EQ(p.hashCode(), want);
}

TEST(RecordHelper, TextForms) {
  // Strings print without quotes, and a present option is wrapped in Some(...), while an absent
  // one prints None as in the nested record below.
  EXPECT_EQ(Plain("n", 1, true, "x", {"a"}, {{"k", "v"}}).toString(), "Plain(n, 1, true, Some(x), List(a), Map(k -> v))");
  EXPECT_EQ(Memo("k", "hidden").toString(), "Memo(k, ****)");
  EXPECT_EQ(Text("1.0", 1).toString(), "Text.Lazy(1.0, [unparsed])");
  EXPECT_EQ(Outer(Plain("n", 0, false, std::nullopt, {}, {}), util::kSource).toString(),
            "Outer(Plain(n, 0, false, None, List(), Map()), [lazy])");
}

TEST(RecordHelper, HooksKeepTheirOwnRules) {
  // Text-only equality: the parsed part differs, the values do not.
  EXPECT_EQ(Text("1.0", 1), Text("1.0", 2));
  // A whole-record hash hook replaces the chain, so the name "Text" does not enter the result. A
  // field hook, as in Pointed below, replaces just that field's contribution and the name still
  // counts.
  EXPECT_EQ(Text("1.0", 1).hashCode(), hashing::ofString("1.0"));
  // A memo outside the list takes no part.
  const Memo used("k", "s");
  // Raises the counter to 1, while the fresh value it is compared with has 0.
  used.touch();
  EXPECT_EQ(used, Memo("k", "s"));
  EXPECT_EQ(used.hashCode(), Memo("k", "s").hashCode());
  // A field's own equality: two pointers to equal texts.
  EXPECT_EQ(Pointed("a"), Pointed("a"));
  EXPECT_EQ(Pointed("a").hashCode(), hashing::Record("Pointed").add(hashing::ofString("a")).result());
  EXPECT_EQ(Pointed("a").toString(), "Pointed(a)");
}

TEST(RecordHelper, FieldViewGivesTypedValues) {
  const Plain p("n", 3, true, std::nullopt, {"a"}, {});
  EXPECT_EQ(Plain::productArity(), 6);
  EXPECT_EQ(p.productPrefix(), "Plain");
  const record::Element count = p.productElement(1);
  EXPECT_EQ(count.name(), "count");
  // Stops the test on null, because the next line dereferences the pointer.
  ASSERT_NE(count.get<int>(), nullptr);
  EXPECT_EQ(*count.get<int>(), 3);
  EXPECT_EQ(count.get<std::string>(), nullptr);  // a field of another type
  EXPECT_EQ(count.text(), "3");
  // Compares addresses, not contents: the element refers to the string inside p, so p has to
  // outlive elements taken from it.
  EXPECT_EQ(p.productElement(0).get<std::string>(), &p.name());  // no copy
  EXPECT_EQ(Memo("k", "s").productElement(1).text(), "****");   // the field's own text
  // Valid indexes run from 0 to 5 for six fields, so 6 is the first one past the end and -1 the
  // first one below.
  EXPECT_THROW((void)p.productElement(6), record::IndexOutOfBounds);
  EXPECT_THROW((void)p.productElement(-1), record::IndexOutOfBounds);
}

// A field-view prefix per form.
class Form : public record::Derive<Form> {
 public:
  explicit Form(bool eager) : eager_(eager) {}

 private:
  friend record::Access;
  static constexpr auto recordShape() {
    // The prefix hook affects productPrefix alone; toString still starts with the shape's name,
    // giving "Form(true)" and not "Eager(true)".
    return record::shape("Form", record::field("eager", &Form::eager_)).withPrefix([](const Form& f) {
      return f.eager_ ? "Eager" : "Lazy";
    });
  }
  bool eager_;
};

TEST(RecordHelper, PrefixPerForm) {
  EXPECT_EQ(Form(true).productPrefix(), "Eager");
  EXPECT_EQ(Form(false).productPrefix(), "Lazy");
  EXPECT_EQ(Form(true).toString(), "Form(true)");
}

// The case a kind selects gives everything; a case without fields is its name alone.
TEST(RecordHelper, CasesOfOneStorageStruct) {
  const Figure dot = Figure::dot();
  EXPECT_EQ(dot.toString(), "Dot");
  // A case without fields hashes as its plain name, not as a record chain with no steps.
  EXPECT_EQ(dot.hashCode(), hashing::ofString("Dot"));
  EXPECT_EQ(dot.productPrefix(), "Dot");
  EXPECT_EQ(dot.productArity(), 0);
  EXPECT_THROW((void)dot.productElement(0), record::IndexOutOfBounds);
  // A constant case reports its own text and hash, like a shape with hooks. The circle below is
  // built from its field list and reports neither.
  EXPECT_TRUE(dot.recordRules().ownText && dot.recordRules().ownHash);

  const Figure circle = Figure::circle(2);
  EXPECT_EQ(circle.toString(), "Circle(2)");
  EXPECT_EQ(circle.hashCode(), hashing::Record("Circle").add(2).result());
  EXPECT_EQ(circle.productElement(0).name(), "radius");
  EXPECT_FALSE(circle.recordRules().ownText || circle.recordRules().ownHash);
  // The kind decides before the fields: a dot's unused radius never makes it a circle.
  EXPECT_NE(Figure::circle(0), dot);
}

// Every member comes from the active case, its own rules included.
TEST(RecordHelper, CasesOfAVariant) {
  const Mark text = Text("1.0", 1);
  EXPECT_EQ(text, Mark(Text("1.0", 2)));  // the case's text-only equality
  EXPECT_EQ(text.toString(), "Text.Lazy(1.0, [unparsed])");
  EXPECT_EQ(text.hashCode(), hashing::ofString("1.0"));
  EXPECT_TRUE(text.recordRules().ownText && text.recordRules().ownHash);
  // The parsed field takes no part in equality or hash but is still counted and reachable by
  // index.
  EXPECT_EQ(text.productArity(), 2);
  EXPECT_EQ(text.productElement(1).name(), "parsed");

  const Plain p("n", 1, true, std::nullopt, {}, {});
  // The wrapper adds nothing of its own, so a Mark prints and hashes exactly like the Plain it
  // holds.
  const Mark plain = p;
  EXPECT_EQ(plain.toString(), p.toString());
  EXPECT_EQ(plain.hashCode(), p.hashCode());
  EXPECT_EQ(plain.productPrefix(), "Plain");
  EXPECT_FALSE(plain.recordRules().ownText || plain.recordRules().ownHash);
}

// Kinds of one open hierarchy, compared through the base: the same fields do not make two
// kinds equal, either way round, and a kind derived from a record kind is another kind.
class Source {
 public:
  virtual ~Source() = default;
  virtual bool sameAs(const Source& other) const = 0;
};
class Named : public Source, public record::Derive<Named> {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  // Renamed inherits this override, so *this has the static type Named even when the object is a
  // Renamed. The comparison therefore has to depend on the real types of both objects; a
  // successful cast of other to Named would not be enough.
  bool sameAs(const Source& other) const override { return record::sameAs(*this, other); }

 private:
  friend record::Access;
  static constexpr auto recordShape() { return record::shape("Named", record::field("name", &Named::name_)); }
  std::string name_;
};
// Has the same field name and type as Named, so that a mismatch between the two comes from the
// kind and not from the data.
class Labelled final : public Source, public record::Derive<Labelled> {
 public:
  explicit Labelled(std::string name) : name_(std::move(name)) {}
  bool sameAs(const Source& other) const override { return record::sameAs(*this, other); }

 private:
  friend record::Access;
  static constexpr auto recordShape() { return record::shape("Labelled", record::field("name", &Labelled::name_)); }
  std::string name_;
};
// Inherits the constructor, the field list and sameAs unchanged; its type is the sole difference
// from Named.
class Renamed final : public Named {
 public:
  using Named::Named;
};

TEST(RecordHelper, SameAsThroughTheBase) {
  const Named a("x");
  const Source& base = a;
  EXPECT_TRUE(base.sameAs(Named("x")));
  EXPECT_FALSE(base.sameAs(Named("y")));
  EXPECT_FALSE(base.sameAs(Labelled("x")));
  EXPECT_FALSE(Labelled("x").sameAs(base));
  // Checked in both directions, since a test that accepted derived objects could answer true from
  // the Named side and false from the other. Two Renamed values with the same name are still
  // equal.
  EXPECT_FALSE(base.sameAs(Renamed("x")));
  EXPECT_FALSE(Renamed("x").sameAs(base));
  EXPECT_TRUE(Renamed("x").sameAs(Renamed("x")));
}

}  // namespace
}  // namespace pelorand::util
