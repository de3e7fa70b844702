// Nodes, edges and nodegroups of a resource-model graph, with their JSON forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "graph/translatable.hpp"
#include "json/compact_value.hpp"
#include "json/record.hpp"
#include "util/inline_text.hpp"

namespace brintel::graph {

// A node's `config`: a JSON object, held as its compact text. Arches exports
// write null for a node without settings; that reads as the empty map (and is
// written back as {}).
struct NullableConfigCodec {
  using Text = json::Codec<json::CompactValue>;
  static void read_into(json::Reader& r, json::CompactValue& out) {
    const int c = r.peek_ws();
    if (c == 'n') {
      r.bump();
      r.read_ident("ull");
      out = json::CompactValue::empty_object();
      return;
    }
    if (c != '{') r.invalid_type("a map");
    Text::read_into(r, out);
  }
  static json::CompactValue read(const json::Value& v) {
    if (v.is_null()) return json::CompactValue::empty_object();
    if (!v.is_object()) json::invalid_type(v, "a map");
    return json::CompactValue(v);
  }
  static void write(std::string& out, const json::CompactValue& c) { Text::write(out, c); }
  static void write_member(std::string& out, const json::MemberKey& key, const json::CompactValue& c) {
    Text::write_member(out, key, c);
  }
  static void write_pretty(std::string& out, const json::CompactValue& c, int indent) {
    Text::write_pretty(out, c, indent);
  }
  static json::Value to_value(const json::CompactValue& c) { return c.value(); }
};

struct StaticNode {
  InlineText nodeid;
  InlineText name;
  std::optional<InlineText> alias;
  InlineText datatype;
  std::optional<InlineText> nodegroup_id;
  InlineText graph_id;
  bool is_collector = false;
  bool isrequired = false;
  bool exportable = false;
  std::optional<std::int32_t> sortorder;
  json::CompactValue config = json::CompactValue::empty_object();
  std::optional<InlineText> parentproperty;
  std::optional<InlineText> ontologyclass;
  // Carried from the text to the text as it was read (see CompactTranslatable).
  std::optional<CompactTranslatable> description;
  std::optional<std::string> fieldname;
  bool hascustomalias = false;
  bool issearchable = false;
  bool istopnode = false;
  std::optional<std::string> sourcebranchpublication_id;
  std::optional<std::string> source_identifier_id;
  std::optional<bool> is_immutable;

  static const json::RecordInfo& json_record();

  // Root by its nodegroup alone: no nodegroup id, or an empty one.
  bool is_root() const { return !nodegroup_id || nodegroup_id->empty(); }

  // One node from a whole JSON text (only whitespace may follow).
  [[nodiscard]] static json::Result<StaticNode> deserialize(std::string_view json_str);
  std::string serialize() const;
  json::Value serialize_value() const;
  StaticNode clone() const { return *this; }

  bool operator==(const StaticNode&) const = default;
};

struct StaticEdge {
  InlineText domainnode_id;
  InlineText rangenode_id;
  InlineText edgeid;
  InlineText graph_id;
  std::optional<InlineText> name;
  std::optional<InlineText> ontologyproperty;
  std::optional<std::string> description;
  std::optional<std::string> source_identifier_id;

  static const json::RecordInfo& json_record();
  json::Value serialize_value() const;

  bool operator==(const StaticEdge&) const = default;
};

struct StaticNodegroup {
  InlineText nodegroupid;
  std::optional<InlineText> cardinality;
  std::optional<InlineText> parentnodegroup_id;
  std::optional<std::string> legacygroupid;
  std::optional<InlineText> grouping_node_id;

  static const json::RecordInfo& json_record();
  json::Value serialize_value() const;

  bool operator==(const StaticNodegroup&) const = default;
};

}  // namespace brintel::graph
