/*
 * Applies the rename of a whole graph and refuses its creation as an ordinary mutation. The
 * language maps given become translatable texts, and the name in one language, with its slug, is
 * copied to the root record and to the first top node of the node list. Each part of a rename is
 * optional and independent of the others.
 */
#include "graph_mutator/mutations/graph.hpp"

#include <utility>

#include "json/record_macros.hpp"
#include "text/identifiers.hpp"

namespace brintel::graph_mutator {

BRINTEL_RECORD(CreateGraphParams, BRINTEL_FIELD(name), BRINTEL_FIELD(is_resource), BRINTEL_FIELD(root_alias),
               BRINTEL_FIELD(root_ontology_class), BRINTEL_DEFAULTED(graph_id), BRINTEL_DEFAULTED(author),
               BRINTEL_DEFAULTED(description))

BRINTEL_RECORD(RenameGraphParams, BRINTEL_DEFAULTED(name), BRINTEL_DEFAULTED(description), BRINTEL_DEFAULTED(subtitle),
               BRINTEL_DEFAULTED(author))

namespace {

graph::StaticTranslatableString from_map(LanguageMap map) {
  return graph::StaticTranslatableString::from_translations(std::move(map));
}

}  // namespace

MutationResult apply(WorkingGraph& working, RenameGraphParams p, const MutationContext&) {
  graph::StaticGraph& g = working.graph();
  if (p.name) {
    g.name = from_map(std::move(*p.name));
    // The root and the node hold one plain text, so the name is read in the language that g.name
    // itself gives as lang.
    const std::string text = g.name.get(g.name.lang);
    const std::string slug = text::slugify(text);
    g.root.name = text;
    g.root.alias = slug;
    g.slug = slug;
    for (graph::StaticNode& n : g.nodes) {
      if (!n.istopnode) continue;
      n.name = text;
      n.alias = slug;
      break;
    }
    working.invalidate();  // the top node's alias changed
  }
  if (p.description) g.description = from_map(std::move(*p.description));
  if (p.subtitle) g.subtitle = from_map(std::move(*p.subtitle));
  if (p.author) {
    // An empty author removes the stored one.
    if (p.author->empty())
      g.author.reset();
    else
      g.author = std::move(*p.author);
  }
  return {};
}

MutationResult apply(WorkingGraph&, const CreateGraphParams&, const MutationContext&) {
  return std::unexpected(MutationError::other(
      "CreateGraph cannot be used as a regular mutation. Use apply_mutations_create_from_json instead."));
}

}  // namespace brintel::graph_mutator
