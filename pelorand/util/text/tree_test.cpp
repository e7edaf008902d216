/*
 * Builds small trees from literal parent-to-children maps, renders them and compares the whole
 * text with expected lines. The expected text is put together from four three-column marks and
 * `lines`, so that a case shows its indentation level by level. Two tables cover the drawing and
 * its options; the later tests pass in functions that count calls or throw, or use a node type of
 * their own, to pin what rendering asks for, in which order, and what it lets escape.
 */
#include "pelorand/util/text/tree.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelorand::util {
namespace {

// T and L stand directly before a node, with and without a later drawn sibling. P and B stand
// further left, one for each ancestor level: P keeps the line going for an ancestor that has a
// later sibling, B is blank below a last one.
const std::string T = "\u251c\u2500 ";  // "├─ "
const std::string L = "\u2514\u2500 ";  // "└─ "
const std::string P = "\u2502  ";       // "│  "
const std::string B = "   ";

using Graph = std::map<std::string, std::vector<std::string>>;

// The graph moves into the closure, so the tree does not depend on the caller's map. A node
// without an entry is a leaf, which lets the cases list parents only.
Tree<std::string> treeOf(std::vector<std::string> roots, Graph graph) {
  return Tree<std::string>(std::move(roots), [graph = std::move(graph)](const std::string& n) {
    const auto it = graph.find(n);
    return it == graph.end() ? std::vector<std::string>{} : it->second;
  });
}

// Puts a newline between lines and none after the last, so an empty last element is what makes a
// text end in a newline.
std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  for (std::size_t i = 0; i < ls.size(); ++i) out += (i ? "\n" : "") + ls[i];
  return out;
}

std::string identity(const std::string& s) { return s; }

TEST(Tree, RenderDrawsBranchMarks) {
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    Graph graph;
    std::string expected;
  };
  // In "deeper", d sits below a, the last root (B), and b, which c follows (P), and is itself last
  // (L): B + P + L. A node is left out only where it is its own ancestor, so a shared s appears
  // twice; the choice between T and L counts drawn siblings only.
  const std::vector<Case> cases = {
      {"no roots", {}, {}, ""},
      {"one root", {"a"}, {}, L + "a"},
      {"two roots with children", {"a", "b"}, {{"a", {"a1"}}, {"b", {"b1"}}},
       lines({T + "a", P + L + "a1", L + "b", B + L + "b1"})},
      {"deeper", {"a"}, {{"a", {"b", "c"}}, {"b", {"d"}}},
       lines({L + "a", B + T + "b", B + P + L + "d", B + L + "c"})},
      {"cycle", {"a"}, {{"a", {"b"}}, {"b", {"a"}}}, lines({L + "a", B + L + "b"})},
      {"self reference", {"a"}, {{"a", {"a"}}}, L + "a"},
      {"skipped last sibling does not leave a tee", {"a"}, {{"a", {"b", "a"}}},
       lines({L + "a", B + L + "b"})},
      {"shared nodes are drawn under every parent", {"a", "b"}, {{"a", {"s"}}, {"b", {"s"}}, {"s", {"t"}}},
       lines({T + "a", P + L + "s", P + B + L + "t", L + "b", B + L + "s", B + B + L + "t"})},
      {"repeated roots", {"a", "a"}, {{"a", {"x"}}},
       lines({T + "a", P + L + "x", L + "a", B + L + "x"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeOf(c.roots, c.graph).render(identity), c.expected) << c.name;
  }
}

TEST(Tree, CustomRenderPrefixesMarksAndSeparators) {
  const Graph graph = {{"a", {"a1"}}};
  struct Case {
    const char* name;
    bool withRootMarks;
    std::string prefix;
    std::optional<std::string> separator;
    std::string expected;
  };
  // Without root marks, a root's children start right after the prefix. The separator is a line of
  // its own after each root, the last included, and takes no prefix; an empty one gives a blank
  // line, while nullopt gives none.
  const std::vector<Case> cases = {
      {"conflict message form", false, "  ", "", lines({"  a", "  " + L + "a1", "", "  b", ""})},
      {"separator text as given", false, "", "--", lines({"a", L + "a1", "--", "b", "--"})},
      {"plain roots without separator", false, "> ", std::nullopt,
       lines({"> a", "> " + L + "a1", "> b"})},
      {"root marks ignore the separator", true, "", "--", lines({T + "a", P + L + "a1", L + "b"})},
      {"prefix before marks", true, "# ", std::nullopt,
       lines({"# " + T + "a", "# " + P + L + "a1", "# " + L + "b"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(treeOf({"a", "b"}, graph).customRender(c.withRootMarks, c.prefix, c.separator, identity),
              c.expected)
        << c.name;
  }
  // The conflict form ends with a newline: its last line is the empty separator.
  EXPECT_TRUE(treeOf({"a", "b"}, graph).customRender(false, "  ", "", identity).ends_with("\n"));
}

TEST(Tree, ChildrenAskedOnceForEachDrawnNodeOnly) {
  std::map<std::string, int> calls;
  // Here a comes back below itself and below b. Both are skipped as ancestors, and neither may
  // cause a second request for its children.
  const Graph graph = {{"a", {"b", "a"}}, {"b", {"a", "c"}}};
  Tree<std::string> tree({"a"}, [&](const std::string& n) {
    ++calls[n];
    const auto it = graph.find(n);
    return it == graph.end() ? std::vector<std::string>{} : it->second;
  });
  std::vector<std::string> shown;
  tree.render([&](const std::string& n) {
    shown.push_back(n);
    // Indexing adds a zero entry for n, so a node that is shown but never asked for its children
    // would fail the comparison of `calls` below.
    EXPECT_EQ(calls[n], 0) << "children of " << n << " asked before its line";
    return n;
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(calls, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));
}

TEST(Tree, FailuresOfTheFunctionsPropagate) {
  // "bad" is the second root, so the exception comes after the first subtree has been labelled.
  const auto tree = treeOf({"a", "bad"}, {{"a", {"x"}}});
  EXPECT_THROW(tree.render([](const std::string& n) -> std::string {
                 if (n == "bad") throw std::runtime_error("no label");
                 return n;
               }),
               std::runtime_error);
  Tree<int> failing({1}, [](const int&) -> std::vector<int> { throw std::logic_error("no kids"); });
  EXPECT_THROW(failing.render([](const int& n) { return std::to_string(n); }), std::logic_error);
}

TEST(Tree, WorksForAnyHashableNode) {
  struct Node {
    int id;
    bool operator==(const Node&) const = default;
  };
  struct NodeHash {
    std::size_t operator()(const Node& n) const { return std::hash<int>{}(n.id); }
  };
  // The nodes run 1, 2, 3, and 1 and 2 also list 1 as a child. Leaving that out depends on the
  // node's own equality and hash, the latter given as a template argument.
  Tree<Node, NodeHash> tree({{1}}, [](const Node& n) {
    return n.id < 3 ? std::vector<Node>{{n.id + 1}, {1}} : std::vector<Node>{};
  });
  EXPECT_EQ(tree.render([](const Node& n) { return std::to_string(n.id); }),
            lines({L + "1", B + L + "2", B + B + L + "3"}));
}

}  // namespace
}  // namespace pelorand::util
