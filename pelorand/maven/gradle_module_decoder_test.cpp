/*
 * Builds JSON module files from small text pieces, decodes them with GradleModule::codec() and
 * checks either the decoded records or the error's text and offset. The builders nest: a
 * dependency or file goes into a variant and the variant into a whole file, so a case spells out
 * little more than the member under test. Failing inputs share one table whose offsets are found
 * by searching the input. Accepted inputs are compared with expected values, printed text or the
 * module decoded from a plainer input. The last test has several threads ask copies of one variant
 * for its attribute map together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "pelorand/maven/gradle_module.h"

namespace pelorand::maven {
namespace {

// The outer object is left open on purpose: a user appends "}" for the smallest valid file, or a
// comma and further members first.
constexpr std::string_view kHead = R"({"formatVersion":"1.1","component":{"group":"g","module":"m","version":"1"})";

// A file whose "variants" list holds the given elements.
std::string withVariants(const std::string& elements) { return std::string(kHead) + R"(,"variants":[)" + elements + "]}"; }
// One variant named v with extra members (starting with a comma).
std::string oneVariant(const std::string& extra) { return withVariants(R"({"name":"v")" + extra + "}"); }
// One variant with one dependency on g:d with extra members.
std::string oneDependency(const std::string& extra) {
  // The extra text lands inside the dependency object, after "module", so it must bring its own
  // leading comma; the suffix then closes the dependency and its list, and the callers above close
  // the variant and the file.
  return oneVariant(R"(,"dependencies":[{"group":"g","module":"d")" + extra + "}]");
}
// Name and url are already present, so a fault in the extra member is reached before any
// missing-member check could fail.
std::string oneFile(const std::string& extra) { return oneVariant(R"(,"files":[{"name":"f","url":"u")" + extra + "}]"); }

// One row of the failure table. The offset is given as text to search for instead of a number, so
// the rows stay right when kHead or a builder changes length.
struct Failure {
  std::string label;
  std::string input;
  std::string expected;  // the error's text before " at offset"
  std::string at;        // the offset is where this text first occurs (after `after`)
  // Needed when the text in `at` also occurs earlier in the input; other rows leave it out and
  // search from the start.
  std::string after = "";
};

// Searches for `at` just past the first occurrence of `after`. In the "array for attributes" row a
// plain search for "[" would stop at the bracket of the variants list; starting behind the word
// attributes finds the bracket that is really at fault.
std::size_t offsetOf(const Failure& c) {
  std::size_t from = c.after.empty() ? 0 : c.input.find(c.after) + c.after.size();
  std::size_t at = c.input.find(c.at, from);
  // EXPECT is used because ASSERT can't be used in a function that returns a value. A row whose
  // text doesn't occur is reported under its label here, and the npos returned then fails the
  // offset comparison too.
  EXPECT_NE(at, std::string::npos) << c.label;
  return at;
}

// Decoding stops at the first fault in document order, so a bad value inside a component is
// reported before the component's missing members. The path in the text names members in quotes
// and list elements by index from zero.
TEST(GradleModuleDecoder, FailsWithTheFirstFaultItsMemberPathAndOffset) {
  // Ends right after the key's colon, so each row using it supplies the value and the brace that
  // closes the attributes object.
  const std::string attrs = R"(,"attributes":{"a":)";
  // Where the offset points depends on the fault: a wrong kind at the start of the value, a
  // missing member at the closing brace of its object, a duplicate at the second name. Integers
  // fail one past their range: 2147483648 for an attribute, 9223372036854775808 for a size. A
  // leading zero is a syntax fault instead: in 017 the 0 is already a whole number, so the error
  // points at the 17 where a comma or brace was due.
  const std::vector<Failure> cases = {
      // kinds
      {"number for a text", R"({"formatVersion":1.1})", R"(expected a string for "formatVersion")", "1.1"},
      {"null for a text", R"({"formatVersion":null})", R"(expected a string for "formatVersion")", "null"},
      {"null component", R"({"formatVersion":"1","component":null})", R"(expected an object for "component")",
       "null"},
      {"array component", R"({"formatVersion":"1","component":[]})", R"(expected an object for "component")", "["},
      {"null element", withVariants("null"), R"(expected an object for "variants"[0])", "null"},
      {"second element a string", withVariants(R"({"name":"a"},"b")"), R"(expected an object for "variants"[1])",
       R"("b")"},
      {"object for a list", std::string(kHead) + R"(,"variants":{}})", R"(expected an array or null for "variants")",
       "{", R"("variants":)"},
      {"array for attributes", oneVariant(R"(,"attributes":[])"),
       R"(expected an object or null for "variants"[0]."attributes")", "[", "attributes"},
      {"string for a version object", oneDependency(R"(,"version":"1.0")"),
       R"(expected an object or null for "variants"[0]."dependencies"[0]."version")", R"("1.0")"},
      {"null version member", oneDependency(R"(,"version":{"requires":null})"),
       R"(expected a string for "variants"[0]."dependencies"[0]."version"."requires")", "null"},
      {"rejects array", oneDependency(R"(,"version":{"requires":"1","rejects":["2"]})"),
       R"(expected a string for "variants"[0]."dependencies"[0]."version"."rejects")", "[", "rejects"},
      {"boolean attribute", oneVariant(attrs + "true}"),
       R"(expected a string or a 32-bit integer for "variants"[0]."attributes"."a")", "true"},
      {"null attribute", oneVariant(attrs + "null}"),
       R"(expected a string or a 32-bit integer for "variants"[0]."attributes"."a")", "null"},
      {"fraction attribute", oneVariant(attrs + "1.5}"),
       R"(expected a string or a 32-bit integer for "variants"[0]."attributes"."a")", "1.5"},
      {"exponent attribute", oneVariant(attrs + "1e3}"),
       R"(expected a string or a 32-bit integer for "variants"[0]."attributes"."a")", "1e3"},
      {"attribute above int32", oneVariant(attrs + "2147483648}"),
       R"(expected a string or a 32-bit integer for "variants"[0]."attributes"."a")", "2147483648"},
      {"attribute below int32", oneVariant(attrs + "-2147483649}"),
       R"(expected a string or a 32-bit integer for "variants"[0]."attributes"."a")", "-2147483649"},
      {"object attribute", oneVariant(attrs + "{}}"),
       R"(expected a string or a 32-bit integer for "variants"[0]."attributes"."a")", "{}"},
      {"component attribute key escaped", std::string(R"({"formatVersion":"1","component":{"attributes":{"a\"b\n":[]}}})"),
       R"(expected a string or a 32-bit integer for "component"."attributes"."a\"b\n")", "[]"},
      {"leading zero", oneVariant(attrs + "017}"), "expected '}' or ','", "17}"},
      {"string for a boolean", oneDependency(R"(,"endorseStrictVersions":"true")"),
       R"(expected a boolean or null for "variants"[0]."dependencies"[0]."endorseStrictVersions")", R"("true")"},
      {"string for a size", oneFile(R"(,"size":"12")"),
       R"(expected a 64-bit integer or null for "variants"[0]."files"[0]."size")", R"("12")"},
      {"fraction for a size", oneFile(R"(,"size":1.0)"),
       R"(expected a 64-bit integer or null for "variants"[0]."files"[0]."size")", "1.0"},
      {"size above int64", oneFile(R"(,"size":9223372036854775808)"),
       R"(expected a 64-bit integer or null for "variants"[0]."files"[0]."size")", "9223372036854775808"},
      {"number for a checksum", oneFile(R"(,"md5":5)"),
       R"(expected a string or null for "variants"[0]."files"[0]."md5")", "5", "md5"},
      // the fixed message for an optional member
      {"nul for a size", oneFile(R"(,"size": nul)"), "expected value or null", "nul"},
      {"nan for available-at", oneVariant(R"(,"available-at":nan)"), "expected value or null", "nan"},
      {"n at the end", std::string(kHead) + R"(,"variants":[{"name":"v","files":[{"name":"f","url":"u","size": n)",
       "expected value or null", "n", R"("size":)"},
      {"nul for a text", R"({"formatVersion":nul})", "invalid literal", "nul"},
      // required members, named in field order when the object closes
      {"empty file", "{}", R"(missing member "formatVersion")", "}"},
      {"no component", R"({"formatVersion":"1"})", R"(missing member "component")", "}"},
      {"empty component", R"({"formatVersion":"1","component":{}})", R"(missing member "group" for "component")",
       "}"},
      {"component without version", R"({"component":{"group":"g","module":"m"},"formatVersion":"1"})",
       R"(missing member "version" for "component")", "}"},
      {"variant without name", withVariants(R"({"attributes":{}})"), R"(missing member "name" for "variants"[0])",
       "}", "{}"},
      {"empty available-at", oneVariant(R"(,"available-at":{})"),
       R"(missing member "url" for "variants"[0]."available-at")", "}", "available-at"},
      {"empty capability", oneVariant(R"(,"capabilities":[{"name":"n"},{}])"),
       R"(missing member "group" for "variants"[0]."capabilities"[0])", "}", "capabilities"},
      {"file without url", oneVariant(R"(,"files":[{"name":"f"}])"), R"(missing member "url" for "variants"[0]."files"[0])",
       "}", "files"},
      {"dependency without module", oneVariant(R"(,"dependencyConstraints":[{"group":"g"}])"),
       R"(missing member "module" for "variants"[0]."dependencyConstraints"[0])", "}", "dependencyConstraints"},
      {"a fault inside before the missing member", R"({"component":{"group":1}})",
       R"(expected a string for "component"."group")", "1"},
      // duplicates, the flag set before the value is read
      {"variants twice, first null", std::string(kHead) + R"(,"variants":null,"variants":[]})",
       R"(duplicate member for "variants")", R"("variants")", "null"},
      {"name twice", withVariants(R"({"name":"a","name":"b"})"), R"(duplicate member for "variants"[0]."name")",
       R"("name")", R"("a")"},
      // limits and the reader's own faults
      {"trailing text", std::string(kHead) + "} x", "expected end of input", "x"},
      {"missing comma", R"({"formatVersion":"1" "component":{}})", "expected '}' or ','", R"("component")"},
      {"top-level array", "[]", "expected an object", "["},
      {"top-level null", " null", "expected an object", "null"},
      {"top-level string", R"("x")", "expected an object", "\""},
      {"empty input", "", "unexpected end of input", ""},
      {"cut short", R"({"formatVersion":"1")", "unexpected end of input", ""},
      {"beyond double range, even unknown", R"({"x":1e400})", "number out of range", "1e400"},
  };
  for (const auto& c : cases) {
    auto decoded = GradleModule::codec().decode(c.input);
    // Stops the whole test, since error() below has no meaning for a successful decode.
    ASSERT_FALSE(decoded.has_value()) << c.label;
    EXPECT_EQ(decoded.error().expected(), c.expected) << c.label;
    // A row without search text expects its error at the end of the input. It can't go through
    // offsetOf, because searching for an empty text matches at once where the search starts.
    std::size_t at = c.at.empty() ? c.input.size() : offsetOf(c);
    EXPECT_EQ(decoded.error().offset(), at) << c.label;
  }
}

// A map of `n` entries, keys k0.. or one repeated key, values "1", "2", ...
std::string attributeObject(int n, bool repeated) {
  // With n = 2 this gives {"k0":"1","k1":"2"}, or {"k0":"1","k0":"2"} when repeated. The last
  // value is the text of n, which lets a test see which insertion won.
  std::string out = "{";
  for (int i = 0; i < n; ++i) {
    if (i) out += ',';
    out += "\"k" + std::to_string(repeated ? 0 : i) + "\":\"" + std::to_string(i + 1) + "\"";
  }
  return out + "}";
}

// The limit counts insertions, not distinct keys: 1025 writes to one key fail although the map
// would hold a single entry.
TEST(GradleModuleDecoder, MapsHoldAtMost1024Insertions) {
  struct Case {
    int entries;
    bool repeated;
    std::size_t size;  // 0: fails
  };
  // Both sides of the limit, once with distinct keys and once with one repeated key.
  for (const Case c : {Case{1024, false, 1024}, Case{1025, false, 0}, Case{1024, true, 1}, Case{1025, true, 0}}) {
    std::string input = oneVariant(",\"attributes\":" + attributeObject(c.entries, c.repeated));
    auto decoded = GradleModule::codec().decode(input);
    std::string label = std::to_string(c.entries) + (c.repeated ? " repeats" : " keys");
    if (c.size == 0) {
      ASSERT_FALSE(decoded.has_value()) << label;
      EXPECT_EQ(decoded.error().expected(), "too many map inserts") << label;
      // A failed decode has no module, so the checks below must be skipped.
      continue;
    }
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a successful decode.
    ASSERT_TRUE(decoded.has_value()) << label << ": " << decoded.error().message();
    const auto& attributes = decoded->variants().at(0).attributes();
    EXPECT_EQ(attributes.size(), c.size) << label;
    if (c.repeated) {
      // A repeated attribute key is no duplicate-member fault; the later value replaces the
      // earlier, so the 1024th write is the one left.
      EXPECT_EQ(attributes.at("k0").value(), "1024") << label;
    }
  }
}

TEST(GradleModuleDecoder, DecodesTheSmallestFileWithDefaults) {
  // The format version is kept as plain text and not checked against known versions: "anything"
  // decodes as well as "1.1".
  for (std::string format : {"", "1.1", "anything"}) {
    auto decoded = GradleModule::codec().decode(R"({"formatVersion":")" + format +
                                                R"(","component":{"group":"g","module":"m","version":"1"}})");
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    EXPECT_EQ(decoded->formatVersion(), format);
    // A component built from just its three required fields equals the decoded one, so absent
    // attributes count as the default.
    EXPECT_EQ(decoded->component(), GradleModule::Component("g", "m", "1"));
    EXPECT_TRUE(decoded->variants().empty());
  }
}

// Decodes or fails the test; the module's text form for comparisons.
GradleModule decodeOk(const std::string& input) {
  auto decoded = GradleModule::codec().decode(input);
  // This check is what exposes a failure: two inputs that both fail would give equal default
  // modules, and a comparison of the two would pass.
  EXPECT_TRUE(decoded.has_value()) << input << ": " << (decoded ? "" : decoded.error().message());
  return decoded ? *decoded : GradleModule();
}

// Each pair must decode to equal modules, which pins down what the decoder ignores or normalizes
// without listing the resulting fields.
TEST(GradleModuleDecoder, AcceptedFormsDecodeLikeTheirPlainEquivalents) {
  struct Same {
    std::string label;
    std::string input;
    std::string plain;
  };
  // Bare members without outer braces or commas, for splicing into any object. They cover every
  // JSON kind, nested ones included, so skipping is tried on each.
  const std::string unknown = R"("u1":{"a":[1,{"b":null}],"c":"d"},"u2":[[],{}],"u3":"s","u4":-1.5e3,"u5":true,"u6":null)";
  // The plain side of the last row. It fills a dependency, a file, available-at and a capability,
  // so unknown members can be inserted into each of these objects and still have a known result.
  const std::string full = oneVariant(
      R"(,"attributes":{"a":"x"},"dependencies":[{"group":"g","module":"d","version":{"requires":"1"},"attributes":{"b":"y"}}],"files":[{"name":"f","url":"u","size":3}],"available-at":{"url":"r","group":"h","module":"n","version":"2"},"capabilities":[{"group":"g","name":"c","version":"3"}])");
  // Null for an optional member means the same as leaving it out, and an empty version object the
  // same as a null one. An integer attribute equals the string of its digits, with -0 becoming
  // "0". A known name in the wrong object, such as url in a variant, is skipped like an unknown
  // one. In the last row the unknown members appear twice in the outer object, so the duplicate
  // check doesn't apply to them.
  const std::vector<Same> cases = {
      {"null variants", std::string(kHead) + R"(,"variants":null})", std::string(kHead) + "}"},
      {"empty variants", std::string(kHead) + R"(,"variants":[]})", std::string(kHead) + "}"},
      {"null available-at", oneVariant(R"(,"available-at":null)"), oneVariant("")},
      {"null maps and lists", oneVariant(R"(,"attributes":null,"files":null,"capabilities":null)"), oneVariant("")},
      {"null endorse", oneDependency(R"(,"endorseStrictVersions":null)"), oneDependency("")},
      {"empty and null version", oneDependency(R"(,"version":{},"attributes":null)"),
       oneDependency(R"(,"version":null)")},
      {"null checksums", oneFile(R"(,"size":null,"sha1":null,"md5":null)"), oneFile("")},
      {"url inside a variant", oneVariant(R"(,"url":"x")"), oneVariant("")},
      {"integer and string attributes", oneVariant(R"(,"attributes":{"a":8,"b":-5,"c":-0,"d":17})"),
       oneVariant(R"(,"attributes":{"a":"8","b":"-5","c":"0","d":"17"})")},
      {"trailing whitespace", std::string(kHead) + "} \n\t\r ", std::string(kHead) + "}"},
      {"escaped member names", R"({"\u0066ormatVersion":"1.1","component":{"gro\u0075p":"g","module":"m","version":"1"}})",
       std::string(kHead) + "}"},
      {"unknown members everywhere, twice",
       R"({)" + unknown + R"(,"formatVersion":"1.1","component":{)" + unknown +
           R"(,"group":"g","module":"m","version":"1"},"variants":[{)" + unknown +
           R"(,"name":"v","attributes":{"a":"x"},"dependencies":[{"group":"g",)" + unknown +
           R"(,"module":"d","version":{"requires":"1"},"attributes":{"b":"y"}}],"files":[{"name":"f",)" + unknown +
           R"(,"url":"u","size":3}],"available-at":{"url":"r",)" + unknown +
           R"(,"group":"h","module":"n","version":"2"},"capabilities":[{)" + unknown +
           R"(,"group":"g","name":"c","version":"3"}]}],)" + unknown + "}",
       full},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeOk(c.input), decodeOk(c.plain)) << c.label;
}

// Names and modules are deliberately in descending order, so a decoder that sorted its lists would
// fail here.
TEST(GradleModuleDecoder, KeepsValuesAndDocumentOrder) {
  GradleModule m = decodeOk(withVariants(
      R"({"name":"b","dependencies":[{"group":"g","module":"z","endorseStrictVersions":true},{"group":"g","module":"a","endorseStrictVersions":false}],)"
      R"("files":[{"name":"2","url":"u2","size":9223372036854775807,"sha512":"x","sha256":"y","sha1":"z","md5":"w"},{"name":"1","url":"u1","size":-3}],)"
      R"("capabilities":[{"group":"q","name":"n2","version":""},{"group":"p","name":"n1","version":"1"}]},{"name":"a"})"));
  // The size is asserted first because the indexing below has no bounds check.
  ASSERT_EQ(m.variants().size(), 2u);
  EXPECT_EQ(m.variants()[0].name(), "b");
  EXPECT_EQ(m.variants()[1].name(), "a");
  const auto& v = m.variants()[0];
  ASSERT_EQ(v.dependencies().size(), 2u);
  EXPECT_EQ(v.dependencies()[0].module(), "z");
  // The optional keeps three states apart: true, false and absent. An explicit false must not
  // collapse into the absent one.
  EXPECT_EQ(v.dependencies()[0].endorseStrictVersions(), std::optional<bool>(true));
  EXPECT_EQ(v.dependencies()[1].endorseStrictVersions(), std::optional<bool>(false));
  // The size is the largest signed 64-bit value, one below the number that the failure table
  // rejects. The checksums print from sha512 down to md5.
  EXPECT_EQ(v.files()[0].toString(), "ModuleFile(2, u2, Some(9223372036854775807), Some(x), Some(y), Some(z), Some(w))");
  // A negative size is accepted, since the decoder checks the range of the type and not the
  // meaning; absent members print as None.
  EXPECT_EQ(v.files()[1].toString(), "ModuleFile(1, u1, Some(-3), None, None, None, None)");
  EXPECT_EQ(v.capabilities()[0].toString(), "Capability(q, n2, )");
  EXPECT_EQ(v.capabilities()[1].name(), "n1");
}

TEST(GradleModuleDecoder, PrintsRecordsByTheirFields) {
  GradleModule m = decodeOk(oneVariant(
      R"(,"attributes":{"org.gradle.jvm.version":17},"dependencies":[{"group":"g","module":"d","version":{"requires":"1"}}],"available-at":{"url":"../n","group":"h","module":"n","version":"2"})"));
  // The attribute prints as StringOrInt(17), without showing whether the file held a number or a
  // string. Absent lists and maps print as empty ones, while an absent optional prints None.
  EXPECT_EQ(m.toString(),
            "GradleModule(1.1, Component(g, m, 1, Map()), List(Variant(v, Map(org.gradle.jvm.version -> "
            "StringOrInt(17)), List(ModuleDependency(g, d, Map(requires -> 1), Map(), None)), List(), List(), "
            "Some(AvailableAt(../n, h, n, 2)), List())))");
}

TEST(GradleModuleDecoder, AttributesMapIsComputedOnceAndTakesNoPartInEquality) {
  GradleModule a = decodeOk(oneVariant(R"(,"attributes":{"x":"1","y":2})"));
  GradleModule b = decodeOk(oneVariant(R"(,"attributes":{"x":"1","y":2})"));
  // This first call fills the memo in a's variant; b's is left unfilled, which the equality check
  // below relies on.
  const auto& first = a.variants()[0].attributesMap();
  // Comparing addresses, not contents, shows that the second call returns the same map instead of
  // building an equal one.
  EXPECT_EQ(&first, &a.variants()[0].attributesMap());
  // The map holds text only, so the integer 2 comes out as "2".
  EXPECT_EQ(first, (GradleModule::Variant::AttributeMap{{"x", "1"}, {"y", "2"}}));
  // One variant has its map computed and the other does not; equality and hash must still agree,
  // or a module would change its identity by being read.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
}

// Unknown members nested far deeper than any stack could recurse are skipped.
TEST(GradleModuleDecoder, SkipsAMemberNested100000Deep) {
  constexpr int kDepth = 100000;
  std::string deep;
  // Two levels need at most 8 characters, 5 and 1 for an object and 2 for an array, so 6 per level
  // plus the slack avoids regrowth.
  deep.reserve(kDepth * 6 + 64);
  // Alternates objects and arrays so that skipping has to track which kind of bracket closes each
  // level.
  for (int i = 0; i < kDepth; ++i) deep += (i % 2) ? "[" : "{\"a\":";
  deep += "1";
  // Closes in reverse order: level 99999 is odd and was opened with "[", so "]" comes first.
  for (int i = kDepth - 1; i >= 0; --i) deep += (i % 2) ? "]" : "}";
  // The deep value sits both at the top level and inside a variant, because each object skips its
  // own unknown members. A real member follows the first one, showing that reading resumes at the
  // right place.
  std::string input = std::string(kHead) + ",\"x\":" + deep + ",\"variants\":[{\"name\":\"v\",\"y\":" + deep + "}]}";
  GradleModule m = decodeOk(input);
  ASSERT_EQ(m.variants().size(), 1u);
  EXPECT_EQ(m.variants()[0].name(), "v");
}

}  // namespace
}  // namespace pelorand::maven

namespace pelorand::maven {
namespace {

// Many threads asking one variant for its map at once: one computation, one map for all (the
// tsan preset checks the publication).
TEST(GradleModuleDecoder, AttributesMapIsFilledOnceUnderConcurrentFirstUse) {
  GradleModule m = decodeOk(oneVariant(R"(,"attributes":{"org.gradle.jvm.version":17,"org.gradle.usage":"java-api"})"));
  // Odd threads below use this copy and even ones the original, so one shared map is expected
  // across both objects.
  const GradleModule::Variant copy = m.variants()[0];  // copies share the memo
  constexpr int kThreads = 8;
  // One slot per thread, so the threads write without a lock and the results are read after the
  // joins.
  std::vector<const GradleModule::Variant::AttributeMap*> seen(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop changes it while threads run; the rest is
    // captured by reference and outlives the joins.
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      // Spins until all threads have started, so that their first calls overlap as closely as
      // possible.
      while (ready.load() < kThreads) {
      }
      seen[static_cast<std::size_t>(i)] = &(i % 2 ? copy : m.variants()[0]).attributesMap();
    });
  }
  for (auto& t : threads) t.join();
  // Equal addresses mean no thread was handed a map of its own.
  for (const auto* map : seen) EXPECT_EQ(map, seen[0]);
  EXPECT_EQ(*seen[0], (GradleModule::Variant::AttributeMap{{"org.gradle.jvm.version", "17"}, {"org.gradle.usage", "java-api"}}));
}

}  // namespace
}  // namespace pelorand::maven
