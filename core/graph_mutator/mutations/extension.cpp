#include "graph_mutator/mutations/extension.hpp"

#include <utility>

#include "graph_mutator/extension_registry.hpp"
#include "json/record_macros.hpp"

namespace brintel::graph_mutator {

BRINTEL_RECORD(ExtensionMutationParams, BRINTEL_FIELD(name), BRINTEL_FIELD(params), BRINTEL_DEFAULTED(conformance))

MutationResult apply(WorkingGraph& working, ExtensionMutationParams p, const MutationContext& context) {
  if (!context.registry) return std::unexpected(MutationError::no_extension_registry(std::move(p.name)));
  ExtensionMutationHandler* handler = context.registry->get(p.name);
  if (!handler) return std::unexpected(MutationError::extension_not_found(std::move(p.name)));
  MutationResult r = handler->apply(working.graph(), p.params, context.options);
  // The handler may have changed or replaced anything: nothing looked up
  // before it can be trusted.
  working.invalidate();
  return r;
}

}  // namespace brintel::graph_mutator
