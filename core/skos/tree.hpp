// Building concept trees from child links, shared by the SKOS reader (links
// between IRIs) and the export of reference-data collections (narrower lists).
//
// Links need not form a forest: a concept reached along several paths is
// copied under each of them; a link back to a concept on the current path (a
// cycle) is cut; and a budget bounds the copies that shared concepts multiply
// into, past which concepts are still placed but without their children. A
// tree deeper than kMaxTreeDepth levels is refused whole rather than cut, so
// that no concept is lost without a word. The build uses an explicit stack,
// and the trees it makes are shallow enough for the recursive operations on
// SkosConcept (copy, destruction, JSON writing).
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "skos/model.hpp"

namespace brintel::skos {

// Levels of a tree, its root included: the most that a list of collections
// in the collection JSON carries back through the JSON reader, whose nesting
// limit admits 127 levels. Below the list, a collection and its concept map,
// each tree level takes two (a concept and the list of its children): a
// concept at level k sits at JSON level 2k + 2 and its labels at 2k + 4, which
// is 126 for k = 61 and past the limit for k = 62.
inline constexpr std::size_t kMaxTreeDepth = 61;

// A concept that would sit one level past kMaxTreeDepth.
struct TooDeep {
  const SkosConcept* concept_;
};

// "Concept hierarchy is deeper than the limit of 61 levels: concept '{}'
// would be at level 62", naming the concept by its IRI, else its id.
[[nodiscard]] inline std::string too_deep_message(const TooDeep& d) {
  const SkosConcept& c = *d.concept_;
  const std::string& name = c.uri && !c.uri->empty() ? *c.uri : c.id;
  return "Concept hierarchy is deeper than the limit of " + std::to_string(kMaxTreeDepth) + " levels: concept '" +
         name + "' would be at level " + std::to_string(kMaxTreeDepth + 1);
}

// Visits the tree under `root` in pre-order, each concept's descendants
// before its next sibling, children in stored order: `visit(concept, parent,
// level)`, the parent null and the level 1 for the root. The walk stops when
// `visit` answers false. An explicit stack, so that depth costs no call stack.
template <class Visit>
void for_each_in_tree(const SkosConcept& root, Visit&& visit) {
  struct Frame {
    const SkosConcept* concept_;
    const SkosConcept* parent;
    std::size_t level;
  };
  std::vector<Frame> stack{{&root, nullptr, 1}};
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    if (!visit(*f.concept_, f.parent, f.level)) return;
    if (const auto& children = f.concept_->children)
      for (auto it = children->rbegin(); it != children->rend(); ++it) stack.push_back({&*it, f.concept_, f.level + 1});
  }
}

// The first concept of the tree under `root`, in pre-order, that sits deeper
// than kMaxTreeDepth levels; nullopt when there is none.
[[nodiscard]] inline std::optional<TooDeep> too_deep(const SkosConcept& root) {
  std::optional<TooDeep> found;
  for_each_in_tree(root, [&found](const SkosConcept& c, const SkosConcept*, std::size_t level) {
    if (level > kMaxTreeDepth) found = TooDeep{&c};
    return !found;
  });
  return found;
}

// A forest of trees expands at most (number of concepts + kExtraExpansions)
// concepts into their children; a forest of plain trees never needs more.
inline constexpr std::size_t kExtraExpansions = 100000;

class TreeBudget {
 public:
  explicit TreeBudget(std::size_t concepts) : left_(concepts + kExtraExpansions) {}
  bool take() {
    if (left_ == 0) return false;
    --left_;
    return true;
  }

 private:
  std::size_t left_;
};

// One child as the caller's child lookup gives it: its key and its flat
// concept (without children).
template <class Key>
struct TreeChild {
  Key key;
  const SkosConcept* flat;
};

// The concepts of one tree in pre-order, each with the index of its parent
// (a node's index is greater than its parent's; the root's parent is 0).
struct TreeShape {
  struct Node {
    const SkosConcept* flat;
    std::size_t parent;
  };
  std::vector<Node> nodes;
};

// The shape of the tree under `root` (`root_flat` is its flat concept), or
// the first concept met that would sit past kMaxTreeDepth levels.
// `children_of(key)` answers the children of a concept, already filtered and
// in the order they are to be placed, as a std::vector<TreeChild<Key>>. Key
// is a cheap handle compared with == (a text view, a number).
template <class Key, class ChildrenOf>
[[nodiscard]] std::expected<TreeShape, TooDeep> tree_shape(Key root, const SkosConcept& root_flat,
                                                           ChildrenOf&& children_of, TreeBudget& budget) {
  struct Frame {
    std::size_t node;
    Key key;
    std::vector<TreeChild<Key>> children;
    std::size_t next = 0;
  };
  TreeShape shape;
  shape.nodes.push_back({&root_flat, 0});
  // The concepts being expanded, root first: the path to the current node.
  // It holds fewer than kMaxTreeDepth entries, so a scan finds a key on it.
  std::vector<Frame> stack;
  auto on_path = [&stack](const Key& key) {
    return std::any_of(stack.begin(), stack.end(), [&key](const Frame& f) { return f.key == key; });
  };
  // Places the children of the node next; at the last level, any child that
  // does not close a cycle is one level too deep.
  std::optional<TooDeep> past_limit;
  auto expand = [&](std::size_t node, Key key) {
    if (stack.size() + 1 == kMaxTreeDepth) {
      for (const TreeChild<Key>& child : children_of(key))
        if (!(child.key == key) && !on_path(child.key)) {
          past_limit = TooDeep{child.flat};
          return;
        }
      return;
    }
    if (!budget.take()) return;
    stack.push_back(Frame{node, key, children_of(key)});
  };
  expand(0, root);
  while (!stack.empty() && !past_limit) {
    Frame& top = stack.back();
    if (top.next == top.children.size()) {
      stack.pop_back();
      continue;
    }
    const TreeChild<Key> child = top.children[top.next++];
    if (on_path(child.key)) continue;  // a cycle: cut here
    const std::size_t parent = top.node;
    shape.nodes.push_back({child.flat, parent});
    expand(shape.nodes.size() - 1, child.key);
  }
  if (past_limit) return std::unexpected(*past_limit);
  return shape;
}

// The tree of a shape. `take(flat)` gives each node's concept: a copy of the
// flat concept, or the flat concept itself when nothing needs it any more.
template <class Take>
SkosConcept assemble_tree(const TreeShape& shape, Take&& take) {
  // Bottom-up: children are complete before their parent takes them.
  const auto& nodes = shape.nodes;
  std::vector<std::vector<SkosConcept>> children(nodes.size());
  for (std::size_t i = nodes.size(); i-- > 0;) {
    SkosConcept c = take(nodes[i].flat);
    c.children.reset();
    if (!children[i].empty()) {
      std::reverse(children[i].begin(), children[i].end());
      c.children = std::move(children[i]);
    }
    if (i == 0) return c;
    children[nodes[i].parent].push_back(std::move(c));
  }
  return {};  // not reached: a shape always has its root
}

// The tree under `root`, its concepts copied from their flat concepts.
template <class Key, class ChildrenOf>
[[nodiscard]] std::expected<SkosConcept, TooDeep> build_tree(Key root, const SkosConcept& root_flat,
                                                             ChildrenOf&& children_of, TreeBudget& budget) {
  auto shape = tree_shape(root, root_flat, children_of, budget);
  if (!shape) return std::unexpected(shape.error());
  return assemble_tree(*shape, [](const SkosConcept* flat) { return *flat; });
}

}  // namespace brintel::skos
