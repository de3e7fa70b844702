// The nodes the label walk takes the members of a tree object for when its
// keys are read in camel case: the nodes the tree reader reads them as
// (tree_keys), so that the label of a concept node is resolved under any key
// the reader takes for it, and the value of a data node is passed by under
// any such key (a GeoJSON "type" in it is never taken for a node's label).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "label_resolution/label_resolution.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/tree_keys.hpp"
#include "util/text_map.hpp"

namespace brintel::resources {

// Names object members by alias for the label walk (label_resolution's
// `names`). Made once per graph and maps; refers into `aliases` and
// `values`, which must outlive it. Only reads once made: safe to share
// between threads.
class CamelLabelKeys {
 public:
  CamelLabelKeys(const PreparedGraph& graph, const label_resolution::AliasMap& aliases,
                 const label_resolution::ValueAliases& values);
  CamelLabelKeys(const CamelLabelKeys&) = delete;  // what it keeps of objects views `texts_`
  CamelLabelKeys& operator=(const CamelLabelKeys&) = delete;

  // What is kept of one object while its members are named: for each alias
  // its members name, the member the reader reads it from (as its form and
  // key), found in one pass over the members when first asked.
  struct PerObject {
    bool made = false;
    util::ViewMap<std::pair<tree_keys::Form, std::string_view>> read;
  };

  // The alias of the node the reader reads the member `key` of `object` as,
  // else the key itself. A key that is an alias is read as that node. A
  // key read as several nodes (other aliases only in their camel or snake
  // forms) is taken for a data node's first, so that no data value is
  // rewritten; else for the first node that resolves labels; else for the
  // first, the snake form's node before those whose camel form it is,
  // which come in byte order. `seen`: what is kept of `object`.
  [[nodiscard]] std::string_view name(const json::Object& object, std::string_view key, PerObject& seen) const;

 private:
  // Fills `seen` with each alias's member as the reader chooses it: every
  // member of `object` once.
  void read_members(const json::Object& object, PerObject& seen) const;

  // The graph's aliases, each once, in ascending byte order (views of
  // `bytes_`, which holds them one after another): an alias's position in
  // the tables below is its place here.
  std::string bytes_;
  std::vector<std::string_view> texts_;
  // The aliases and their camel forms as the tree reader's key tables
  // (tree_keys::each_named), hashed.
  tree_keys::HashedKeys keys_;
  const label_resolution::AliasMap& aliases_;
  const label_resolution::ValueAliases& values_;
};

}  // namespace brintel::resources
