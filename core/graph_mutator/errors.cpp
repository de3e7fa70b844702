/*
 * Renders a mutation failure as its display text and converts a nodegroup's cardinality between
 * text and enum. The failure text follows from the kind: most kinds put a fixed prefix before the
 * subject, others work in the expected, found or error field, and two use a fixed text or the
 * subject alone. The cardinality functions are independent of this and keep no state.
 */
#include "graph_mutator/errors.hpp"

#include <algorithm>

#include "json/writer.hpp"
#include "text/unicode.hpp"

namespace brintel::graph_mutator {

std::string MutationError::to_string() const {
  auto with = [this](std::string_view prefix) {
    std::string s(prefix);
    s += subject;
    return s;
  };
  switch (kind) {
    case Kind::ParentNotFound:
      return with("Parent node not found: ");
    case Kind::NodeNotFound:
      return with("Node not found: ");
    case Kind::NodegroupNotFound:
      return with("Nodegroup not found: ");
    case Kind::CardNotFound:
      return with("Card not found for nodegroup: ");
    case Kind::CardAlreadyExists:
      return with("Nodegroup already has a card: ");
    case Kind::NoWidgetForDatatype:
      return with("No default widget for datatype: ");
    case Kind::WidgetNotFound:
      return with("Widget not found: ");
    case Kind::JsonError:
      return with("JSON error: ");
    case Kind::AliasClash:
      return with("Alias already exists in target graph: ");
    case Kind::BranchHasNoRoot:
      return "Branch has no root node";
    case Kind::InvalidSubgraph:
      return with("Invalid subgraph: ");
    case Kind::InconsistentBranchPublication: {
      std::string s = "Inconsistent branch publication ID at node " + subject + ": expected " + expected + ", found ";
      // An absent id reads as None and a present one, even if empty, as Some(...), so the two
      // cases stay distinct in the message.
      if (found) {
        s += "Some(";
        json::write_debug_quoted(s, *found);
        s += ')';
      } else {
        s += "None";
      }
      return s;
    }
    case Kind::NoBranchNodesFound:
      return with("No branch nodes found at target: ");
    case Kind::InvalidDatatype:
      // The factory for this kind always fills found; value_or covers an error whose public field
      // was cleared, and the text then ends after "found ".
      return "Invalid datatype for node " + subject + ": expected " + expected + ", found " + found.value_or("");
    case Kind::FunctionNotFound:
      return with("Function mapping not found: ");
    case Kind::CannotDeleteRootNode:
      return with("Cannot delete root node: ");
    case Kind::NodeHasDependentWidgets:
      return with("Node has dependent widgets, cannot change type: ");
    case Kind::AliasAlreadyExists:
      return with("Alias already exists: ");
    case Kind::InvalidConfig:
      return "Invalid config for node '" + subject + "': " + error;
    case Kind::ExtensionNotFound:
      return with("Extension mutation not found: ");
    case Kind::NoExtensionRegistry:
      return "Extension mutation '" + subject + "' used but no registry provided";
    case Kind::Other:
      return subject;
  }
  // Reached only if kind holds a value outside the enumerators. The switch has no default, so a
  // compiler can warn when a new kind lacks its case.
  return subject;
}

Cardinality cardinality_from(std::string_view text) {
  // ASCII text, the usual case, compared letter by letter: the full mapping
  // lower-cases ASCII as ASCII, byte for byte.
  if (std::none_of(text.begin(), text.end(), [](char c) { return c & 0x80; })) {
    // Upper and lower case ASCII letters lie 32 apart, so 'o' (111) also accepts 'O' (79).
    auto is = [](char c, char lower) { return c == lower || c == lower - ('a' - 'A'); };
    // The size is tested before any character is read, so empty text falls through to N without an
    // access out of range.
    if (text.size() == 1) return text[0] == '1' ? Cardinality::One : Cardinality::N;
    return text.size() == 3 && is(text[0], 'o') && is(text[1], 'n') && is(text[2], 'e') ? Cardinality::One
                                                                                        : Cardinality::N;
  }
  const std::string lower = text::to_lower(text);
  return lower == "1" || lower == "one" ? Cardinality::One : Cardinality::N;
}

// cardinality_from reads both texts back to the same value; "one" or "ONE" is therefore stored as
// "1".
std::string_view cardinality_as_str(Cardinality c) { return c == Cardinality::One ? "1" : "n"; }

}  // namespace brintel::graph_mutator
