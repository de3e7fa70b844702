/*
 * Keeps extension handlers in an ordered map by name, which gives lookups and the sorted listing
 * without extra work.
 */
#include "graph_mutator/extension_registry.hpp"

namespace brintel::graph_mutator {

void ExtensionMutationRegistry::register_handler(std::string name, ExtensionHandlerPtr handler) {
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

// A name registered with a null handler also gives null here, although has reports it as present.
ExtensionMutationHandler* ExtensionMutationRegistry::get(std::string_view name) const {
  // The map's transparent comparison lets a string_view be searched without building a string.
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : it->second.get();
}

bool ExtensionMutationRegistry::has(std::string_view name) const { return handlers_.find(name) != handlers_.end(); }

std::vector<std::string> ExtensionMutationRegistry::list() const {
  std::vector<std::string> out;
  out.reserve(handlers_.size());
  for (const auto& [name, handler] : handlers_) out.push_back(name);
  return out;
}

}  // namespace brintel::graph_mutator
