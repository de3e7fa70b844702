/*
 * Converts collections between the SKOS form, where children nest inside their parent, and the
 * reference-data form, where concepts name each other by id. Going in, trees are walked and
 * nesting becomes broader and narrower ids. Going out, flat_concepts first makes childless copies,
 * then build_tree nests them by asking narrower_children for the children of each key. Tree keys
 * and node pointers refer into that flat map, so it must stay unchanged while trees are built. One
 * tree that is too deep makes the whole outgoing conversion fail.
 */
#include "skos/rdm_conversion.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "skos/reader.hpp"
#include "skos/tree.hpp"
#include "util/interrupt.hpp"
#include "util/text_map.hpp"

namespace brintel::skos {

namespace {

using rdm_cache::RdmCollection;
using rdm_cache::RdmConcept;
using rdm_cache::RdmValue;
using FlatConcepts = std::map<std::string, SkosConcept, std::less<>>;

// Adds the concepts of the tree under `root` parent first, each child's
// subtree before its next sibling.
void add_tree(RdmCollection& out, const SkosConcept& root) {
  for_each_in_tree(root, [&out](const SkosConcept& c, const SkosConcept* parent, std::size_t) {
    util::interruption_point(4);
    RdmConcept r;
    r.id = c.id;
    for (const auto& [language, value] : c.pref_labels)
      r.pref_label.emplace(language, RdmValue::new_(value.id, value.value));
    // Only the direct parent is recorded. In a tree A > B > C, B gets broader [A] and narrower
    // [C], C gets broader [B], and the root A has no broader.
    if (parent) r.broader.push_back(parent->id);
    if (c.children)
      for (const SkosConcept& child : *c.children) r.narrower.push_back(child.id);
    out.add_concept(std::move(r));
    return true;
  });
}

// Every concept of the collection as a flat SKOS concept with its effective
// label ids and its id as source.
FlatConcepts flat_concepts(const RdmCollection& collection) {
  // Children, uri and sort_order stay unset in the copies; nesting is added later from the
  // narrower lists.
  FlatConcepts out;
  for (const auto& [id, concept_] : collection.concepts()) {
    SkosConcept c;
    c.id = concept_.id;
    for (const auto& [language, value] : concept_.pref_label)
      c.pref_labels.emplace(language, SkosValue{effective_value_id(concept_.id, language, value), value.value});
    c.source = concept_.id;
    out.insert_or_assign(id, std::move(c));
  }
  return out;
}

// The pointer refers into `flat` and lasts only as long as the map's entry does.
const SkosConcept* find_flat(const FlatConcepts& flat, std::string_view id) {
  auto it = flat.find(id);
  return it == flat.end() ? nullptr : &it->second;
}

// The children of `id` as its `narrower` list names them, in list order or
// sorted by id; entries without a concept are skipped, repeats kept.
std::vector<TreeChild<std::string_view>> narrower_children(const RdmCollection& collection, const FlatConcepts& flat,
                                                           std::string_view id, bool by_id) {
  std::vector<TreeChild<std::string_view>> out;
  const RdmConcept* concept_ = collection.get_concept(id);
  if (!concept_) return out;
  for (const std::string& child : concept_->narrower)
    if (const SkosConcept* c = find_flat(flat, child)) out.push_back({c->id, c});
  // Ids compare as text, so "c10" comes before "c2". A stable sort keeps repeats of one id in list
  // order.
  if (by_id) std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  return out;
}

json::Value simplified_concept(const SkosConcept& c) {
  json::Object labels;
  for (const auto& [language, value] : c.pref_labels) {
    json::Object label;
    label.insert_or_assign("id", json::Value(value.id));
    label.insert_or_assign("value", json::Value(value.value));
    labels.insert_or_assign(language, json::Value(std::move(label)));
  }
  json::Object o;
  // Trees are at most kMaxTreeDepth deep, which bounds this recursion.
  if (c.children) {
    // The key is written only when the concept has a child list, so a leaf without one has no
    // "children" member.
    json::Array children;
    for (const SkosConcept& child : *c.children) children.push_back(simplified_concept(child));
    o.insert_or_assign("children", json::Value(std::move(children)));
  }
  o.insert_or_assign("id", json::Value(c.id));
  o.insert_or_assign("prefLabels", json::Value(std::move(labels)));
  o.insert_or_assign("sortOrder", json::Value());
  o.insert_or_assign("source", json::Value());
  return json::Value(std::move(o));
}

// The collection's name: its "en" label, else its first label in a regional
// English ("en-us", "en-gb", as Arches exports write them; ascending order),
// else its id. Labels in other languages do not name it.
const std::string& collection_name(const SkosCollection& skos) {
  // With labels "de", "en-gb" and "en-us", lower_bound stops at "en-gb" and its text is used. With
  // "de" and "fr" it stops at "fr", which the prefix test rejects, so the id is returned. The
  // result refers into `skos`.
  if (auto en = skos.pref_labels.find("en"); en != skos.pref_labels.end()) return en->second.value;
  if (auto regional = skos.pref_labels.lower_bound("en-");
      regional != skos.pref_labels.end() && regional->first.starts_with("en-"))
    return regional->second.value;
  return skos.id;
}

}  // namespace

RdmCollection skos_to_rdm_collection(const SkosCollection& skos) {
  RdmCollection out = RdmCollection::with_name(skos.id, collection_name(skos));
  for (const auto& [key, tree] : skos.concepts) add_tree(out, tree);
  // Entries of all_concepts may carry children of their own, and add_tree adds those too; the
  // has_concept test skips an entry that an earlier one's tree has already brought in.
  if (out.is_empty())
    for (const auto& [key, c] : skos.all_concepts)
      if (!out.has_concept(c.id)) add_tree(out, c);
  return out;
}

std::expected<SkosCollection, std::string> rdm_to_skos_collection(const RdmCollection& collection,
                                                                  std::string_view node_type) {
  SkosCollection out;
  out.id = collection.id;
  // A collection without a name gets no label at all, not one made from its id.
  if (collection.name)
    out.pref_labels.emplace("en",
                            SkosValue{generate_value_id(collection.id, "en", *collection.name), *collection.name});
  out.node_type = node_type == "Collection" ? SkosNodeType::Collection : SkosNodeType::ConceptScheme;
  out.all_concepts = flat_concepts(collection);
  // Holds views of the ids in the collection's narrower lists, which stay in place because the
  // collection is not changed here.
  util::ViewSet named_as_narrower;
  for (const auto& [id, concept_] : collection.concepts())
    named_as_narrower.insert(concept_.narrower.begin(), concept_.narrower.end());
  // One budget, sized by the number of concepts, is shared by all trees of this call.
  TreeBudget budget(collection.len());
  for (const auto& [id, concept_] : collection.concepts()) {
    if (named_as_narrower.contains(concept_.id)) continue;
    // Not null: all_concepts was filled from these same map keys.
    const SkosConcept* root = find_flat(out.all_concepts, id);
    auto tree = build_tree<std::string_view>(
        root->id, *root,
        [&](std::string_view key) { return narrower_children(collection, out.all_concepts, key, false); }, budget);
    if (!tree) return std::unexpected(too_deep_message(tree.error()));
    // The id is copied out first because the tree that holds it is moved in the next statement.
    std::string key = tree->id;
    out.concepts.insert_or_assign(std::move(key), std::move(*tree));
  }
  // If A lists B and B lists A, and there are no other concepts, both are named as narrower and no
  // root remains; both then appear flat. An empty collection leaves both maps empty.
  if (out.concepts.empty()) out.concepts = out.all_concepts;
  return out;
}

std::expected<json::Value, std::string> collection_to_simplified_json(const RdmCollection& collection) {
  const FlatConcepts flat = flat_concepts(collection);
  // Here the collection itself decides which concepts are roots, while rdm_to_skos_collection
  // works them out from the narrower lists. Sorting fixes the order in which trees draw on the
  // shared budget.
  std::vector<const RdmConcept*> tops = collection.get_top_concepts();
  std::stable_sort(tops.begin(), tops.end(), [](const RdmConcept* a, const RdmConcept* b) { return a->id < b->id; });
  TreeBudget budget(collection.len());
  json::Object concepts;
  for (const RdmConcept* top : tops) {
    const SkosConcept* root = find_flat(flat, top->id);
    if (!root) continue;
    auto tree = build_tree<std::string_view>(
        root->id, *root, [&](std::string_view key) { return narrower_children(collection, flat, key, true); }, budget);
    if (!tree) return std::unexpected(too_deep_message(tree.error()));
    concepts.insert_or_assign(top->id, simplified_concept(*tree));
  }
  json::Object name;
  // The id stands in for a missing name, unlike in rdm_to_skos_collection.
  name.insert_or_assign("value", json::Value(collection.name ? *collection.name : collection.id));
  json::Object labels;
  labels.insert_or_assign("", json::Value(std::move(name)));
  json::Object doc;
  doc.insert_or_assign("concepts", json::Value(std::move(concepts)));
  doc.insert_or_assign("id", json::Value(collection.id));
  doc.insert_or_assign("prefLabels", json::Value(std::move(labels)));
  return json::Value(std::move(doc));
}

std::string effective_value_id(std::string_view concept_id, std::string_view language, const RdmValue& value) {
  // The pending marker counts as no id, so it never reaches an export. The derived id depends on
  // the concept, the language and the label text together.
  if (!value.id.empty() && value.id != rdm_cache::kPendingId) return value.id;
  return generate_value_id(concept_id, language, value.value);
}

}  // namespace brintel::skos
