// Mutations that extension packages add by name: the handler interface and
// the registry the engine finds them in.
//
// The registry has no lock of its own; whoever shares one guards it, and it
// must not change while a batch that uses it runs. Handlers are shared by
// counted reference, so a handler replaced in the registry stays alive for
// whoever still holds it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutations/extension.hpp"
#include "graph_mutator/mutations/options.hpp"

namespace brintel::graph_mutator {

class ExtensionMutationHandler {
 public:
  virtual ~ExtensionMutationHandler() = default;
  // Carries out the mutation on the working graph in place.
  [[nodiscard]] virtual MutationResult apply(graph::StaticGraph& graph, const json::Value& params,
                                             const MutatorOptions& options) = 0;
  virtual MutationConformance conformance() const = 0;
  virtual std::string description() const = 0;
};

using ExtensionHandlerPtr = std::shared_ptr<ExtensionMutationHandler>;

class ExtensionMutationRegistry {
 public:
  // Stores the handler under the name (compared exactly; any text, the empty
  // one included), releasing an earlier handler of that name.
  void register_handler(std::string name, ExtensionHandlerPtr handler);
  // The handler under exactly that name, or null. The pointer is the
  // registry's own and stays valid while the registry is not changed.
  ExtensionMutationHandler* get(std::string_view name) const;
  bool has(std::string_view name) const;
  // The registered names, each once, in byte order.
  std::vector<std::string> list() const;

 private:
  std::map<std::string, ExtensionHandlerPtr, std::less<>> handlers_;
};

}  // namespace brintel::graph_mutator
