/*
 * Parses small documents and checks what the node views report: kinds, labels, resolved
 * attributes, child text and the written-back XML. Most tests go through the `parse` helper and
 * compare against literal expectations, often from a table whose rows name the document in the
 * failure message. Further tests cover very deep nesting, first use from several threads at once,
 * and a child view that outlives its root. The last two deal with `DateTime`, first as read from
 * digit strings and then as a value with equality and a hash.
 */
#include "pelorand/util/xml/xml_node.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "pelorand/util/xml/xml_parse.h"

namespace pelorand::util {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Throws on a parse error because gtest's ASSERT macros work only in functions returning void; the
// exception then fails the calling test with the parser's message.
Xml::NodePtr parse(const std::string& text) {
  auto root = compatibility::xmlParseDom(text);
  if (!root) throw std::runtime_error(root.error());
  return *root;
}

TEST(XmlNode, NodeKindsLabelsAndPredicates) {
  // Holds one child of each node kind. The prefix x is never declared, yet the document still
  // parses and the label is just "b".
  const auto root = parse("<e:info xmlns:e='urn:e'>t<![CDATA[c]]><!--r--><?pi d?><x:b/></e:info>");
  EXPECT_EQ(root->label(), "info");
  EXPECT_TRUE(root->isElement());
  struct Row {
    std::string label;
    bool isText;
    bool isElement;
    std::string textContent;
  };
  std::vector<Row> rows;
  for (const auto& c : root->children()) {
    rows.push_back({c->label(), c->isText(), c->isElement(), c->textContent()});
    // Only elements can have children, so the other kinds must return an empty list.
    EXPECT_TRUE(c->children().empty() || c->isElement());
    if (!c->isElement()) {
      EXPECT_TRUE(c->attributes().empty());
    }
  }
  const std::vector<std::tuple<std::string, bool, bool, std::string>> expected = {
      {"#PCDATA", true, false, "t"}, {"#PCDATA", false, false, "c"}, {"#REM", false, false, ""},
      {"#PI", false, false, ""},     {"b", false, true, ""},
  };
  // Asserted rather than expected, since the loop below indexes both lists with the same `i`.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(std::tie(rows[i].label, rows[i].isText, rows[i].isElement, rows[i].textContent),
              expected[i])
        << "child " << i;
  }
}

// Each case walks down from the root by `path` and compares the attribute list of the node it
// reaches, order included.
TEST(XmlNode, AttributesResolvePrefixesThroughTheBindingsInScope) {
  using A = Xml::Attribute;
  struct Case {
    const char* name;
    std::string document;
    std::vector<std::string> path;  // child element labels from the root
    std::vector<A> expected;
  };
  // Spelled out again here, so a changed constant in the implementation would fail the test.
  const std::string xmlNs = "http://www.w3.org/XML/1998/namespace";
  // An unprefixed attribute takes the default namespace here, as the first case shows. In the last
  // case the literal tab is normalised to a space, while &#10; stays a newline and &eacute;
  // becomes its two UTF-8 bytes.
  const std::vector<Case> cases = {
      {"default and prefixed", "<r xmlns='U' xmlns:e='V' x='1' e:y='2'/>", {},
       {{"U", "x", "1"}, {"V", "y", "2"}}},
      {"no bindings", "<r x='1'/>", {}, {{"", "x", "1"}}},
      {"undeclared prefix", "<r q:x='1'/>", {}, {{"", "x", "1"}}},
      {"xml prefix", "<r xml:lang='en'/>", {}, {{xmlNs, "lang", "en"}}},
      {"inherited from ancestors", "<r xmlns='U' xmlns:e='V'><c><d x='1' e:y='2'/></c></r>",
       {"c", "d"}, {{"U", "x", "1"}, {"V", "y", "2"}}},
      {"nearest declaration wins", "<r xmlns:e='V'><c xmlns:e='W'><d e:y='2'/></c></r>",
       {"c", "d"}, {{"W", "y", "2"}}},
      {"own declaration wins", "<r xmlns:e='V'><c e:y='2' xmlns:e='W'/></r>", {"c"},
       {{"W", "y", "2"}}},
      {"empty default unbinds", "<r xmlns='U'><c xmlns='' x='1'/></r>", {"c"}, {{"", "x", "1"}}},
      {"sibling declarations do not leak", "<r><a xmlns:e='V'/><b e:y='2'/></r>", {"b"},
       {{"", "y", "2"}}},
      {"values normalised and decoded", "<r x='a&#10;b\tc &amp; &eacute;'/>", {},
       {{"", "x", "a\nb c & \xC3\xA9"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Xml::NodePtr node = parse(c.document);
    for (const std::string& label : c.path) {
      Xml::NodePtr next;
      for (const auto& child : node->children()) {
        // There is no break, so the last child with the label would win; the labels along each
        // path are unique among their siblings.
        if (child->label() == label) next = child;
      }
      // Stops before a null pointer becomes `node` and is dereferenced.
      ASSERT_TRUE(next) << label;
      node = next;
    }
    EXPECT_EQ(node->attributes(), c.expected);
  }
}

TEST(XmlNode, AttributeMapAndLookup) {
  // `name` and `e:name` share a local name, so they collide in the map but stay apart when
  // selected by namespace.
  const auto root = parse("<r xmlns:e='V' name='plain' e:name='prefixed' other='' e:z='zz'/>");
  // The map is sorted by name, so `ElementsAre` can rely on this order.
  EXPECT_THAT(root->attributesMap(),
              ElementsAre(Pair("name", "prefixed"), Pair("other", ""), Pair("z", "zz")));
  EXPECT_EQ(root->attribute("name"), "prefixed");
  // A present but empty value is a result, not an error.
  EXPECT_EQ(root->attribute("other"), "");
  EXPECT_EQ(root->attribute("missing"), std::unexpected(std::string("Missing attribute missing")));
  // Keys are local names, so a lookup with a prefix finds nothing.
  EXPECT_EQ(root->attribute("e:name"), std::unexpected(std::string("Missing attribute e:name")));
  EXPECT_THAT(root->attributesFromNamespace("V"),
              ElementsAre(Pair("name", "prefixed"), Pair("z", "zz")));
  EXPECT_THAT(root->attributesFromNamespace(""), ElementsAre(Pair("name", "plain"), Pair("other", "")));
  // Namespace URIs are compared exactly, including case.
  EXPECT_TRUE(root->attributesFromNamespace("v").empty());
}

TEST(XmlNode, TextOfANamedChild) {
  struct Case {
    const char* document;
    std::expected<std::string, std::string> expected;
  };
  const auto missing = std::unexpected(std::string("Version not found"));
  // The comment in a<!--c-->b splits the text into two nodes, and only "a" comes back. An empty
  // first `version` decides the result even though a second one has text, and text inside a nested
  // element is passed over, which leaves "y".
  const std::vector<Case> cases = {
      {"<r><version>1.0</version></r>", "1.0"},
      {"<r><version>  1.0 </version></r>", "  1.0 "},
      {"<r><version>a<!--c-->b</version></r>", "a"},
      {"<r><version><![CDATA[1.0]]></version></r>", missing},
      {"<r><version/></r>", missing},
      {"<r><other>1.0</other></r>", missing},
      {"<r><Version>1.0</Version></r>", missing},
      {"<r><version/><version>2.0</version></r>", missing},
      {"<r><version><b>x</b>y</version></r>", "y"},
      {"<r><e:version xmlns:e='urn:e'>3</e:version></r>", "3"},
      {"<r>text</r>", missing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Xml::text(*parse(c.document), "version", "Version"), c.expected) << c.document;
  }
}

TEST(XmlNode, TextContentConcatenatesEverythingBelow) {
  const auto root = parse("<r>a<b>b<c>c<!--no-->d</c><![CDATA[e]]></b><?pi no?>f</r>");
  EXPECT_EQ(root->textContent(), "abcdef");
  EXPECT_EQ(Xml::Text::unapply(*root), std::nullopt);
  EXPECT_EQ(Xml::Text::unapply(*root->children().front()), "a");
  // Index 1 of the root is `b`, whose children are the text "b", the element `c` and then the
  // CDATA section at index 2.
  EXPECT_EQ(Xml::Text::unapply(*root->children()[1]->children()[2]), std::nullopt);  // CDATA
}

TEST(XmlNode, TextFormWritesTheNodeBackAsXml) {
  // Uses only forms the writer itself produces, such as double quotes and <e/> for an empty
  // element; otherwise the text could not come back identical.
  const std::string doc =
      "<p:r xmlns:p=\"urn:p\" a=\"x&amp;&lt;&quot;\">t &amp; &lt;<![CDATA[<raw>]]><!-- c -->"
      "<?pi data?><e/><f>g</f></p:r>";
  const auto root = parse(doc);
  EXPECT_EQ(root->toString(), doc);
  // The children are text, CDATA, comment, processing instruction, `e` and `f`, so index 5 is `f`.
  EXPECT_EQ(root->children()[5]->toString(), "<f>g</f>");
  EXPECT_EQ(parse(root->toString())->toString(), doc);
}

TEST(XmlNode, DeepNestingNeedsNoDeepRecursion) {
  // Deep enough that one stack frame per level could exhaust a usual thread stack.
  constexpr int kDepth = 200000;
  std::string doc;
  for (int i = 0; i < kDepth; ++i) doc += "<a>";
  doc += "x";
  for (int i = 0; i < kDepth; ++i) doc += "</a>";
  const auto root = parse(doc);
  EXPECT_EQ(root->textContent(), "x");
  // Both sizes are 1,400,001: seven characters of tags for each of the 200,000 levels, plus the x.
  EXPECT_EQ(root->toString().size(), doc.size());
}

// No view method runs before the threads start, so they compete for the first computation of both
// the map and the attribute list.
TEST(XmlNode, ViewsAreSafeToShareBetweenThreads) {
  const auto root = parse("<r a='1' b='2' c='3'/>");
  std::vector<std::thread> threads;
  std::vector<std::string> seen(8);
  for (std::size_t t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop changes it, and each thread writes only its own
    // slot of the presized vector. The result joins "2" from b with "3" from c.
    threads.emplace_back([&, t] { seen[t] = root->attribute("b").value_or("?") + root->attributes()[2].value; });
  }
  // Joining first makes the threads' writes visible to the reads below.
  for (auto& th : threads) th.join();
  for (const auto& s : seen) EXPECT_EQ(s, "23");
}

TEST(XmlNode, ChildrenKeepTheDocumentAlive) {
  // Declared outside the block, so it is the only view left once `root` is destroyed.
  Xml::NodePtr child;
  {
    auto root = parse("<r><c k='v'>text</c></r>");
    child = root->children().front();
  }
  EXPECT_EQ(child->attribute("k"), "v");
  EXPECT_EQ(child->textContent(), "text");
}

TEST(ParseDateTime, ReadsFourteenDecimalDigits) {
  struct Case {
    std::string text;
    std::optional<DateTime> expected;
  };
  // Non-ASCII digits take two or three bytes each, so counting bytes would reject them. The
  // literals are split after the escapes because a hex escape would swallow the digits that
  // follow. Most rejected texts are fourteen characters long, so the wrong character and not the
  // length must cause the failure.
  const std::vector<Case> cases = {
      {"20240301120559", DateTime(2024, 3, 1, 12, 5, 59)},
      {"20241399999999", DateTime(2024, 13, 99, 99, 99, 99)},
      {"00000000000000", DateTime(0, 0, 0, 0, 0, 0)},
      // Arabic-Indic and fullwidth digits are decimal digits too.
      {"\xD9\xA2\xD9\xA0\xD9\xA2\xD9\xA4" "0301120559", DateTime(2024, 3, 1, 12, 5, 59)},
      {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94" "0301120559",
       DateTime(2024, 3, 1, 12, 5, 59)},
      {"", std::nullopt},
      {"2024030112055", std::nullopt},
      {"202403011205599", std::nullopt},
      {"2024030112055 ", std::nullopt},
      {" 2024030112055", std::nullopt},
      {"+2024030112055", std::nullopt},
      {"2024-030112055", std::nullopt},
      {"2024030112055x", std::nullopt},
      {"\xC2\xB2" "0240301120559", std::nullopt},  // superscript two is no decimal digit
      {"2024030112055\xFF", std::nullopt},          // invalid UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Xml::parseDateTime(c.text), c.expected) << c.text;
  }
}

// The unequal pairs differ in the last field alone and in swapped month and day, which a
// comparison that ignored field order would miss.
TEST(DateTimeRecord, EqualityAndHashAreFieldWise) {
  const DateTime a(2024, 3, 1, 12, 5, 59);
  EXPECT_EQ(a, DateTime(2024, 3, 1, 12, 5, 59));
  EXPECT_NE(a, DateTime(2024, 3, 1, 12, 5, 58));
  EXPECT_NE(a, DateTime(2024, 1, 3, 12, 5, 59));
  // Equal values must hash equally for use in unordered containers; nothing is required of the
  // hashes of unequal ones.
  EXPECT_EQ(std::hash<DateTime>{}(a), std::hash<DateTime>{}(DateTime(2024, 3, 1, 12, 5, 59)));
  EXPECT_EQ(a.toString(), "DateTime(2024, 3, 1, 12, 5, 59)");
}

}  // namespace
}  // namespace pelorand::util
