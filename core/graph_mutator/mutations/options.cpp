/*
 * Ties the two automatic-creation switches of a request to their JSON record, both as defaulted
 * fields.
 */
#include "graph_mutator/mutations/options.hpp"

#include "json/record_macros.hpp"

namespace brintel::graph_mutator {

BRINTEL_RECORD(MutationRequestOptions, BRINTEL_DEFAULTED(autocreate_card), BRINTEL_DEFAULTED(autocreate_widget))

}  // namespace brintel::graph_mutator
