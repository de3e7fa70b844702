/*
 * Reads, answers from and writes a resource's descriptors, and stores descriptor templates in a
 * graph. Descriptors come in two JSON shapes, a flat record and an object keyed by language; one
 * test on the object's keys and members picks the shape for both readers, and the writers follow
 * whichever shape the value holds. Setting a template first resolves its placeholders to nodes and
 * their single shared nodegroup, then puts the result into the config of the graph's descriptor
 * function binding, adding that binding when the graph has none.
 */
#include "graph/descriptors.hpp"

#include <set>
#include <utility>

#include "graph/indexed_graph.hpp"
#include "graph/static_graph.hpp"
#include "json/record_macros.hpp"
#include "json/writer.hpp"
#include "text/uuid.hpp"

namespace brintel::graph {

// No defaults: the array form must carry all four elements.
BRINTEL_RECORD(StaticResourceDescriptors, BRINTEL_FIELD(name, kOmit), BRINTEL_FIELD(map_popup, kOmit),
               BRINTEL_FIELD(description, kOmit), BRINTEL_FIELD(slug, kOmit))

BRINTEL_RECORD(DescriptorTypeConfig, BRINTEL_FIELD(nodegroup_id), BRINTEL_FIELD(string_template))

BRINTEL_RECORD(DescriptorConfig, BRINTEL_FIELD(descriptor_types))

bool StaticResourceDescriptors::is_language_keyed(const json::Object& o) {
  if (o.empty()) return false;
  for (const json::Member& m : o) {
    // One descriptor name among the keys is enough to make the object flat: {"en": {"name": "A"}}
    // is keyed by language, {"name": "A"} is not.
    if (m.key == "name" || m.key == "map_popup" || m.key == "description" || m.key == "slug") return false;
    if (!m.value.is_object()) return false;
  }
  return true;
}

const std::string* StaticResourceDescriptors::text(std::string_view descriptor, std::string_view language) const {
  if (!by_language) {
    const std::optional<std::string>* field = descriptor == "name"          ? &name
                                              : descriptor == "map_popup"   ? &map_popup
                                              : descriptor == "description" ? &description
                                              : descriptor == "slug"        ? &slug
                                                                            : nullptr;
    // The first test covers an unknown descriptor, the second a known one whose text is absent.
    return field && *field ? &**field : nullptr;
  }
  const json::Value* entry = by_language->find(language);
  // The fallback is by whole entry, not by descriptor: if "de" has an entry without a "slug", the
  // answer for "de" is null even when "en" has one.
  if (!entry) entry = by_language->find("en");
  if (!entry) return nullptr;
  const json::Value* v = entry->get(descriptor);
  return v ? v->as_string() : nullptr;
}

namespace {

// The node name inside a placeholder: every leading '<' and trailing '>' removed.
std::string_view placeholder_name(std::string_view p) {
  while (!p.empty() && p.front() == '<') p.remove_prefix(1);
  while (!p.empty() && p.back() == '>') p.remove_suffix(1);
  return p;
}

json::Value descriptor_types_with(std::string_view descriptor_type, json::Value entry) {
  json::Object types;
  types.insert_or_assign(std::string(descriptor_type), std::move(entry));
  json::Object config;
  config.insert_or_assign("descriptor_types", json::Value(std::move(types)));
  return json::Value(std::move(config));
}

}  // namespace

json::Result<void> StaticGraph::set_descriptor_template(std::string_view descriptor_type,
                                                        std::string_view string_template) {
  // Everything that can fail is checked before the graph is touched.
  const std::vector<std::string> placeholders = IndexedGraph::extract_placeholders(string_template);
  if (placeholders.empty())
    return std::unexpected("Template '" + std::string(string_template) + "' has no <Node Name> placeholders");

  std::set<std::string> nodegroup_ids;  // sorted, so the message is deterministic
  for (const std::string& p : placeholders) {
    const std::string_view node_name = placeholder_name(p);
    const StaticNode* found = nullptr;
    // Names must match exactly, inner spaces included, and the first node in graph order wins when
    // several share a name.
    for (const StaticNode& n : nodes) {
      if (n.name == node_name) {
        found = &n;
        break;
      }
    }
    if (!found) return std::unexpected("Node '" + std::string(node_name) + "' from template not found in graph");
    if (!found->nodegroup_id) return std::unexpected("Node '" + std::string(node_name) + "' has no nodegroup_id");
    // The set merges repeats, so "<Street>, <Town>" passes when both nodes belong to one nodegroup
    // and fails when they belong to two.
    nodegroup_ids.insert(found->nodegroup_id->str());
  }
  if (nodegroup_ids.size() != 1) {
    const std::string ids =
        json::quoted_texts(nodegroup_ids, [](const std::string& id) -> std::string_view { return id; }, '{', '}');
    return std::unexpected("Template placeholders span " + std::to_string(nodegroup_ids.size()) + " nodegroups (" +
                           ids + "), expected exactly 1");
  }
  const std::string& nodegroup_id = *nodegroup_ids.begin();

  // The list of bindings is itself optional, so it is created empty before the loop and the push
  // below use it.
  if (!functions_x_graphs) functions_x_graphs.emplace();

  json::Object entry_object;
  entry_object.insert_or_assign("nodegroup_id", json::Value(nodegroup_id));
  entry_object.insert_or_assign("string_template", json::Value(string_template));
  json::Value entry(std::move(entry_object));

  // Only the first binding of the descriptor function is changed. The return inside the loop also
  // ensures that `entry` is moved from once at most.
  for (StaticFunctionsXGraphs& binding : *functions_x_graphs) {
    if (binding.function_id != DESCRIPTOR_FUNCTION_ID) continue;
    // A config of another kind, such as null, is replaced, because the next line dereferences the
    // object pointer.
    if (!binding.config.is_object()) binding.config = json::Value(json::Object{});
    json::Object& config = *binding.config.as_object();
    json::Value* types = config.find("descriptor_types");
    if (!types) {
      config.insert_or_assign("descriptor_types", json::Value(json::Object{}));
      // The first lookup gave null, so the pointer has to be fetched again after the insertion.
      types = config.find("descriptor_types");
    }
    // A "descriptor_types" that is not an object is left as it is.
    if (json::Object* t = types->as_object()) t->insert_or_assign(std::string(descriptor_type), std::move(entry));
    return {};
  }

  // No binding of the descriptor function was found, so `entry` is still intact here and goes into
  // a new binding with a fresh random id.
  StaticFunctionsXGraphs binding;
  binding.config = descriptor_types_with(descriptor_type, std::move(entry));
  binding.function_id = std::string(DESCRIPTOR_FUNCTION_ID);
  binding.graph_id = graphid;
  binding.id = text::uuid_v4().to_string();
  functions_x_graphs->push_back(std::move(binding));
  return {};
}

}  // namespace brintel::graph

namespace brintel::json {

using D = graph::StaticResourceDescriptors;

D Codec<D>::read(Reader& r) {
  D out;
  if (r.peek_ws() == '{') {
    // Look ahead at the whole object; the flat form is then read again from
    // the text so that its messages (a repeated field) keep their places.
    const std::size_t start = r.offset();
    // This moves the reader past the object, which is where it must stand if the language-keyed
    // form is returned.
    Value v = r.read_value();
    if (D::is_language_keyed(*v.as_object())) {
      out.by_language = std::move(*v.as_object());
      return out;
    }
    r.seek(start);
  }
  read_record(r, D::json_record(), &out);
  return out;
}

// Here the object is copied, since the caller keeps the value; there is no text position to
// restore.
D Codec<D>::read(const Value& v) {
  D out;
  if (const Object* o = v.as_object(); o && D::is_language_keyed(*o)) {
    out.by_language = *o;
    return out;
  }
  read_record(v, D::json_record(), &out);
  return out;
}

void Codec<D>::write(std::string& out, const D& d) {
  // The language-keyed form takes precedence: when it is set, the four flat texts are not written.
  if (d.by_language)
    Codec<Object>::write(out, *d.by_language);
  else
    write_record(out, D::json_record(), &d);
}

Value Codec<D>::to_value(const D& d) {
  if (d.by_language) return Value(*d.by_language);
  return record_to_value(D::json_record(), &d);
}

}  // namespace brintel::json
