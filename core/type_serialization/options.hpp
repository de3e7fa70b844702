// Settings, results and per-call context of tile-data serialisation: turning a
// stored tile value back into output, either kept in its stored form (tile-data
// mode) or reduced to something readable (display mode).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace brintel::type_serialization {

enum class SerializationMode : std::uint8_t { TileData = 0, Display = 1 };

struct SerializationOptions {
  SerializationMode mode = SerializationMode::TileData;
  // The language wanted for display: a code such as "en", or a regional code
  // with a hyphen ("en-GB").
  std::string language = "en";
  // Tile-data mode: keep every language of a localised string, not only `language`.
  bool include_all_languages = true;
  // merge_outer_with_children: a node without children shows its own value alone.
  bool flatten_empty_outer_nodes = true;
  // The key of a node's own value among its children's keys.
  std::string outer_value_key = "_";

  static SerializationOptions display(std::string language);
  static SerializationOptions tile_data();

  bool is_display() const { return mode == SerializationMode::Display; }

  // How a node's own value joins the object of its children's values, the
  // rule every tree follows (the tiles-to-tree walk asks it of each node):
  // the own value shows alone when the object is empty and empty outer
  // nodes flatten; else the object shows, with the own value, unless it is
  // null, under `outer_value_key` (in place of a child of that key).
  bool own_value_alone(bool children_empty) const { return children_empty && flatten_empty_outer_nodes; }

  // Joins a node's own value with the object of its children's values by
  // that rule; both are consumed. A non-object `children_json` gives
  // `own_value`.
  json::Value merge_outer_with_children(json::Value own_value, json::Value children_json) const;
};

// The rendering of one value: `error` is present exactly when the serialiser
// refused the value, and `value` is then null.
struct [[nodiscard]] SerializationResult {
  json::Value value;
  std::optional<std::string> error;

  static SerializationResult success(json::Value value);
  static SerializationResult error_(std::string message);

  // `value` when there is no error, else `fallback`.
  json::Value unwrap_or(json::Value fallback) const&;
  json::Value unwrap_or(json::Value fallback) &&;

  bool operator==(const SerializationResult&) const = default;
};

// Renders the values of one extension datatype. Implementations are shared
// and may be called from several threads at once.
class ExtensionDisplaySerializer {
 public:
  virtual ~ExtensionDisplaySerializer() = default;
  virtual SerializationResult serialize(const json::Value& tile_data, const SerializationOptions& options) const = 0;
};

struct DisplaySerializerRegistry {
  // Datatype name (exact bytes) to serialiser.
  std::map<std::string, std::shared_ptr<const ExtensionDisplaySerializer>, std::less<>> serializers;

  // Stores the serialiser under the name, replacing an earlier one.
  void insert(std::string datatype, std::shared_ptr<const ExtensionDisplaySerializer> serializer);
  // The serialiser of the datatype, or null.
  const ExtensionDisplaySerializer* get(std::string_view datatype) const;
};

// Turns an id (a domain option, a concept value) into its label in a language;
// none when it knows no label.
using Resolver = std::function<std::optional<std::string>(std::string_view id, std::string_view language)>;

// Optional helpers of one serialisation call. Every member is borrowed (null:
// absent) and must outlive the call; the context owns nothing.
struct SerializationContext {
  const Resolver* domain_resolver = nullptr;
  const Resolver* concept_resolver = nullptr;
  // A text, or a language map of texts.
  const json::Value* boolean_true_label = nullptr;
  const json::Value* boolean_false_label = nullptr;
  const DisplaySerializerRegistry* display_registry = nullptr;

  static SerializationContext empty() { return {}; }
};

}  // namespace brintel::type_serialization
