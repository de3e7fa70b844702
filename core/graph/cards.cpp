#include "graph/cards.hpp"

#include "json/record_macros.hpp"

namespace brintel::graph {

BRINTEL_RECORD(StaticConstraint, BRINTEL_FIELD(card_id), BRINTEL_FIELD(constraintid), BRINTEL_FIELD(nodes),
               BRINTEL_FIELD(uniquetoallinstances))

BRINTEL_RECORD(StaticFunctionsXGraphs, BRINTEL_DEFAULTED(config), BRINTEL_FIELD(function_id), BRINTEL_FIELD(graph_id),
               BRINTEL_FIELD(id))

// Optional fields without a default (kOmit) must still hold their place in the
// array form, though they may be null there; in object form they may be missing.
BRINTEL_RECORD(StaticCard, BRINTEL_FIELD(active), BRINTEL_FIELD(cardid), BRINTEL_FIELD(component_id, kOmit),
               BRINTEL_FIELD(config, kOmit), BRINTEL_DEFAULTED(constraints), BRINTEL_FIELD(cssclass, kOmit),
               BRINTEL_DEFAULTED(description), BRINTEL_FIELD(graph_id), BRINTEL_FIELD(helpenabled),
               BRINTEL_FIELD(helptext), BRINTEL_FIELD(helptitle), BRINTEL_FIELD(instructions),
               BRINTEL_DEFAULTED(is_editable), BRINTEL_FIELD(name), BRINTEL_FIELD(nodegroup_id),
               BRINTEL_DEFAULTED(sortorder), BRINTEL_FIELD(visible), BRINTEL_FIELD(source_identifier_id, kDefaultOmit))

BRINTEL_RECORD(StaticCardsXNodesXWidgets, BRINTEL_FIELD(card_id), BRINTEL_DEFAULTED(config), BRINTEL_FIELD(id),
               BRINTEL_FIELD(label), BRINTEL_FIELD(node_id), BRINTEL_DEFAULTED(sortorder),
               BRINTEL_FIELD(visible, kOmit), BRINTEL_FIELD(widget_id),
               BRINTEL_FIELD(source_identifier_id, kDefaultOmit))

}  // namespace brintel::graph
