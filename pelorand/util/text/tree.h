// `Tree` draws a forest as indented lines with box-drawing branch marks, one line per node,
// for the dependency and conflict reports. The nodes may come from a graph with cycles: a
// node equal to one of its ancestors is skipped together with its subtree.
//
//   Tree<Dep> tree(roots, [](const Dep& d) { return d.dependencies(); });
//   std::string text = tree.render([](const Dep& d) { return d.label(); });
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pelorand::util {

template <class T, class Hash = std::hash<T>, class Equal = std::equal_to<T>>
class Tree {
 public:
  using Children = std::function<std::vector<T>(const T&)>;
  using Show = std::function<std::string(const T&)>;

  Tree(std::vector<T> roots, Children children)
      : roots_(std::move(roots)), children_(std::move(children)) {}

  const std::vector<T>& roots() const { return roots_; }
  const Children& children() const { return children_; }

  // Every node with branch marks, no line prefix, no separator.
  std::string render(const Show& show) const { return customRender(true, "", std::nullopt, show); }

  // `linePrefix` starts every node line; `rootSeparator`, when given and the top-level nodes
  // carry no marks, is a line of its own after each top-level subtree. Lines are joined
  // with "\n", without a final newline.
  std::string customRender(bool withRootMarks, std::string_view linePrefix,
                           const std::optional<std::string>& rootSeparator,
                           const Show& show) const {
    Render r{*this, withRootMarks, rootSeparator, show, {}, {}};
    r.print(roots_, std::string(linePrefix), true);
    std::string out;
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += r.lines[i];
    }
    return out;
  }

 private:
  static constexpr std::string_view kTee = "\u251c\u2500 ";    // "├─ " a node with a later sibling
  static constexpr std::string_view kElbow = "\u2514\u2500 ";  // "└─ " the last sibling
  static constexpr std::string_view kPipe = "\u2502  ";        // "│  " under a non-last node
  static constexpr std::string_view kBlank = "   ";            // under the last node

  struct Render {
    const Tree& tree;
    bool withRootMarks;
    const std::optional<std::string>& rootSeparator;
    const Show& show;
    // The nodes of the current branch; a node is added while its subtree is drawn.
    std::unordered_set<T, Hash, Equal> ancestors;
    std::vector<std::string> lines;

    void print(const std::vector<T>& nodes, const std::string& prefix, bool atTop) {
      std::vector<const T*> drawn;
      drawn.reserve(nodes.size());
      for (const T& node : nodes) {
        if (!ancestors.contains(node)) drawn.push_back(&node);
      }
      const bool plain = atTop && !withRootMarks;
      for (std::size_t i = 0; i < drawn.size(); ++i) {
        const T& node = *drawn[i];
        const bool last = i + 1 == drawn.size();
        std::string line = prefix;
        if (!plain) line += last ? kElbow : kTee;
        line += show(node);
        lines.push_back(std::move(line));

        std::string childPrefix = prefix;
        if (!plain) childPrefix += last ? kBlank : kPipe;
        const std::vector<T> kids = tree.children_(node);
        // `node` passed the ancestor test above, so it is new to the set. On an exception
        // the whole render is abandoned, so the set needs no clean-up then.
        ancestors.insert(node);
        print(kids, childPrefix, false);
        ancestors.erase(node);
        if (plain && rootSeparator) lines.push_back(*rootSeparator);
      }
    }
  };

  std::vector<T> roots_;
  Children children_;
};

}  // namespace pelorand::util
