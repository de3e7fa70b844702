/*
 * Defines the field tables through which the records of mutation_params.hpp are read from JSON.
 * Each BRINTEL_RECORD line ties a struct to its members, listed in the order the struct declares
 * them. The array form carries no names, so that order alone decides which value lands in which
 * member; a member moved in the struct has to move here too. The tables only shape the input, and
 * whether a named node, card or nodegroup exists is decided later, when a mutation is applied.
 */
#include "graph_mutator/mutation_params.hpp"

#include "graph_mutator/record_table.hpp"

namespace brintel::graph_mutator {

// Both switches are defaulted, so {"autocreate_card": false} and the array [false] each leave
// autocreate_widget at true, its initial value in the struct. The choice between the two entry
// kinds matters most for the array form: RenameNodeParams accepts ["n1"], because all that follows
// node_id is defaulted, while AddNodegroupParams needs all three values, with null standing for an
// absent parent_alias. A new plain field therefore makes arrays written for the old table too
// short, and a defaulted one at the end does not.
BRINTEL_RECORD(MutationRequestOptions, BRINTEL_DEFAULTED(autocreate_card), BRINTEL_DEFAULTED(autocreate_widget))

BRINTEL_RECORD(NodeOptions, BRINTEL_FIELD(exportable), BRINTEL_FIELD(fieldname), BRINTEL_FIELD(hascustomalias),
               BRINTEL_FIELD(is_collector), BRINTEL_FIELD(isrequired), BRINTEL_FIELD(issearchable),
               BRINTEL_FIELD(istopnode), BRINTEL_FIELD(sortorder))

BRINTEL_RECORD(AddNodeParams, BRINTEL_FIELD(parent_alias), BRINTEL_FIELD(alias), BRINTEL_FIELD(name),
               BRINTEL_FIELD(cardinality), BRINTEL_FIELD(datatype), BRINTEL_FIELD(ontology_class),
               BRINTEL_FIELD(parent_property), BRINTEL_FIELD(description), BRINTEL_FIELD(config),
               BRINTEL_FIELD(options))

BRINTEL_RECORD(AddNodegroupParams, BRINTEL_FIELD(parent_alias), BRINTEL_FIELD(nodegroup_id),
               BRINTEL_FIELD(cardinality))

BRINTEL_RECORD(AddEdgeParams, BRINTEL_FIELD(from_node_id), BRINTEL_FIELD(to_node_id), BRINTEL_FIELD(ontology_property),
               BRINTEL_FIELD(name), BRINTEL_FIELD(description))

BRINTEL_RECORD(UpdateNodeOptions, BRINTEL_DEFAULTED(exportable), BRINTEL_DEFAULTED(fieldname),
               BRINTEL_DEFAULTED(isrequired), BRINTEL_DEFAULTED(issearchable), BRINTEL_DEFAULTED(sortorder))

BRINTEL_RECORD(UpdateNodeParams, BRINTEL_FIELD(node_id), BRINTEL_DEFAULTED(name), BRINTEL_DEFAULTED(ontology_class),
               BRINTEL_DEFAULTED(parent_property), BRINTEL_DEFAULTED(description), BRINTEL_DEFAULTED(config),
               BRINTEL_DEFAULTED(options))

BRINTEL_RECORD(ChangeNodeTypeParams, BRINTEL_FIELD(node_id), BRINTEL_FIELD(datatype), BRINTEL_DEFAULTED(name),
               BRINTEL_DEFAULTED(ontology_class), BRINTEL_DEFAULTED(parent_property), BRINTEL_DEFAULTED(description),
               BRINTEL_DEFAULTED(config), BRINTEL_DEFAULTED(options))

BRINTEL_RECORD(ChangeCardinalityParams, BRINTEL_FIELD(node_id), BRINTEL_FIELD(cardinality))

BRINTEL_RECORD(RenameNodeParams, BRINTEL_FIELD(node_id), BRINTEL_DEFAULTED(alias), BRINTEL_DEFAULTED(name),
               BRINTEL_DEFAULTED(description))

BRINTEL_RECORD(DeleteNodeParams, BRINTEL_FIELD(node_id))

BRINTEL_RECORD(DeleteNodegroupParams, BRINTEL_FIELD(nodegroup_id))

BRINTEL_RECORD(ConceptChangeCollectionParams, BRINTEL_FIELD(node_id), BRINTEL_FIELD(collection_id))

BRINTEL_RECORD(CardOptions, BRINTEL_FIELD(active), BRINTEL_FIELD(cssclass), BRINTEL_FIELD(helpenabled),
               BRINTEL_FIELD(helptext), BRINTEL_FIELD(helptitle), BRINTEL_FIELD(instructions),
               BRINTEL_FIELD(is_editable), BRINTEL_FIELD(description), BRINTEL_FIELD(sortorder),
               BRINTEL_FIELD(visible))

BRINTEL_RECORD(AddCardParams, BRINTEL_FIELD(nodegroup_id), BRINTEL_FIELD(name), BRINTEL_FIELD(component_id),
               BRINTEL_FIELD(options), BRINTEL_FIELD(config))

BRINTEL_RECORD(AddWidgetParams, BRINTEL_FIELD(node_id), BRINTEL_FIELD(widget_id), BRINTEL_FIELD(label),
               BRINTEL_FIELD(config), BRINTEL_FIELD(sortorder), BRINTEL_FIELD(visible))

BRINTEL_RECORD(DeleteCardParams, BRINTEL_FIELD(card_id))

BRINTEL_RECORD(DeleteWidgetParams, BRINTEL_FIELD(widget_mapping_id))

BRINTEL_RECORD(DeleteFunctionParams, BRINTEL_FIELD(function_mapping_id))

BRINTEL_RECORD(ExtensionMutationParams, BRINTEL_FIELD(name), BRINTEL_FIELD(params), BRINTEL_DEFAULTED(conformance))

}  // namespace brintel::graph_mutator
