#include "conversions.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph_keys.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "python_json.hpp"
#include "rdm_cache_py.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/batch_conversion.hpp"
#include "resources/conversion/record_parts.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "resources/conversion/tree_to_tiles.hpp"
#include "resources/conversion/tree_to_tiles_call.hpp"
#include "text/uuid.hpp"
#include "toolkit.hpp"
#include "toolkit/interpreter_global.hpp"
#include "tree_objects.hpp"
#include "util/same_bytes.hpp"

namespace brintel::python::conversions {

namespace {

// The cache labels are resolved against: the caller's, else a snapshot of
// the global one, else none.
struct CacheInUse {
  std::shared_ptr<const rdm_cache::RdmCache> global;
  const rdm_cache::RdmCache* cache = nullptr;
};

// Reads the optional `rdm_cache` argument (a NativeRdmCache or None), which
// `borrow` keeps borrowed; the global cache is taken only when none is given.
bool cache_in_use(PyObject* argument, Borrow& borrow, CacheInUse& out) {
  if (PyObject* given = optional_object(argument)) {
    PyTypeObject* type = rdm_cache_py::cache_type();
    if (!type) return false;
    const auto* value = instance_arg<rdm_cache_py::CacheValue>(given, type, "rdm_cache", borrow);
    if (!value) return false;
    out.cache = &value->inner;
  } else {
    out.global = rdm_cache_py::global_rdm_cache_snapshot();
    out.cache = out.global.get();
  }
  return true;
}

constexpr Params kTilesToJsonTreeParams{"resource_json"};

PyObject* tiles_to_json_tree(PyObject*, const Call& call) {
  std::string_view text;
  if (!read_args(call, kTilesToJsonTreeParams, text)) return nullptr;
  resources::TilesCall tiles_call;
  tiles_call.text = text;
  tiles_call.caller = resources::TilesCaller::Single;
  tiles_call.with_binding = true;  // the interpreter lock is held throughout
  resources::ResourceElement e = resources::tiles_to_tree_call(tiles_call);
  // The single call's element is Rooted, Converted or Failed.
  if (e.kind == resources::ResourceElement::Kind::Converted) return json_value_result(e.tree);
  if (e.kind != resources::ResourceElement::Kind::Rooted) {
    if (e.unregistered) return raise(Error::Key, graph_not_registered_text(e.message));
    return raise(Error::Value, e.message);
  }
  std::shared_ptr<const graph_keys::GraphKeys> keys =
      e.binding ? std::static_pointer_cast<const graph_keys::GraphKeys>(std::move(e.binding))
                : graph_keys::graph_keys(e.graph);
  if (!keys) return nullptr;
  JsonTextObjects texts(LargeUnsigned::AsInt);
  return tree_objects::program_tree(*e.program, *keys, 0, texts, e.table ? &e.table->values : nullptr);
}

// What a dict entry of a record is made from (resources::RecordPart): one
// of the fields the builders below make straight from the record, or (Value)
// the field's JSON value.
using Make = resources::RecordPart;

// A field of a record, its dict key (a shared, process-lifetime str) and
// how its value is made.
struct PlannedField {
  const json::FieldInfo* field;
  PyObject* key;
  Make make;
  bool omit_when_absent;
};
using Plan = std::vector<PlannedField>;

// The fields of a record in the order its dict takes them: declared, or by
// key in ascending byte order (as a JSON value's object holds them); none
// with MemoryError set when a key could not be made.
std::optional<Plan> record_plan(resources::ResourceRecord record, KeyOrder order) {
  Plan plan;
  for (const resources::RecordField& f : resources::record_fields(record, order == KeyOrder::Sorted)) {
    PyObject* key = fixed_key(f.field->key);
    if (!key) return std::nullopt;
    plan.push_back(PlannedField{f.field, key, f.part, f.field->write == json::WritePolicy::OmitWhenAbsent});
  }
  return plan;
}

// The plans of the records a converted resource is made of, in one order.
struct ResourcePlans {
  Plan resource;
  Plan metadata;
  Plan descriptors;
  Plan tile;
};

// Made once per order, kept for the process under the interpreter lock
// (listed in the README, "Process-wide state"); null with MemoryError
// set when a key could not be made (a later call tries again).
const ResourcePlans* resource_plans(KeyOrder order) {
  using Made = std::array<std::unique_ptr<const ResourcePlans>, 2>;
  std::unique_ptr<const ResourcePlans>& slot = interpreter_global<Made>()[order == KeyOrder::Sorted ? 1 : 0];
  if (slot) return slot.get();
  std::optional<Plan> resource = record_plan(resources::ResourceRecord::Resource, order);
  std::optional<Plan> metadata = resource ? record_plan(resources::ResourceRecord::Metadata, order) : std::nullopt;
  std::optional<Plan> descriptors =
      metadata ? record_plan(resources::ResourceRecord::Descriptors, order) : std::nullopt;
  std::optional<Plan> tile = descriptors ? record_plan(resources::ResourceRecord::Tile, order) : std::nullopt;
  if (!tile) return nullptr;
  slot = std::make_unique<const ResourcePlans>(
      ResourcePlans{std::move(*resource), std::move(*metadata), std::move(*descriptors), std::move(*tile)});
  return slot.get();
}

// The dict json.loads makes of a record's compact text: the plan's keys
// (absent optional fields left out), each value made by `make(field)`, a
// new reference or null with an exception set. A Value field is made from
// its JSON value.
template <class MakeField>
PyObject* planned_dict(const Plan& plan, const void* record, MakeField&& make) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (const PlannedField& f : plan) {
    if (f.omit_when_absent && f.field->is_absent(record)) continue;
    Ref value(f.make == Make::Value ? json_to_python(f.field->to_value(record), LargeUnsigned::AsInt) : make(f));
    if (!value || PyDict_SetItem(dict.get(), f.key, value.get()) < 0) return nullptr;
  }
  return dict.release();
}

// The str of a text of a record. Short ones (ids, names) are shared with
// the other results that hold the same text: a resource's id with its tiles,
// a graph's id with its other resources.
PyObject* text_object(std::string_view text) { return shared_str(text); }

// The str of a UUID's hyphenated text.
PyObject* uuid_object(const text::Uuid& id) {
  char text[36];
  id.write_text(text);
  return PyUnicode_FromStringAndSize(text, 36);
}

// The node id strs of one nodegroup (borrowed from the graph's key table):
// its own id's, and its nodes' ids in the order of a tile's data keys, so
// that the keys of a tile are found by a walk along that list. The id text
// points into the resource's tiles, alive while its objects are made.
struct NodegroupKeys {
  std::string_view nodegroup_id;
  PyObject* nodegroup_object;                     // null when the key table lacks it
  const graph_keys::GraphKeys::Nodegroup* entry;  // null when the graph has no such nodegroup
};

// What the tiles of one resource share while their objects are made.
struct TileObjects {
  static constexpr std::size_t kNodegroupsKept = 16;

  const graph_keys::GraphKeys& keys;
  const Plan& plan;
  int data_depth;
  ManyValues& value_keys;  // the tile data values made, counted
  std::string_view resource_id;
  PyObject* resource_id_object;                        // the str of `resource_id`, shared by the tiles that name it
  mutable std::vector<NodegroupKeys> nodegroups = {};  // the first ones met, at most kNodegroupsKept
  mutable std::size_t last = 0;  // the entry found last: the tiles of a nodegroup mostly come together

  // The keys of a tile's nodegroup; null once more nodegroups than kept were met.
  NodegroupKeys* nodegroup(std::string_view id) const {
    if (last < nodegroups.size() && nodegroups[last].nodegroup_id == id) return &nodegroups[last];
    for (std::size_t i = 0; i < nodegroups.size(); ++i)
      if (nodegroups[i].nodegroup_id == id) return &nodegroups[last = i];
    if (nodegroups.size() == kNodegroupsKept) return nullptr;
    last = nodegroups.size();
    // One lookup gives the nodegroup's own id str and its nodes' ids.
    const graph_keys::GraphKeys::Nodegroup* group = keys.nodegroup(id);
    return &nodegroups.emplace_back(NodegroupKeys{id, group ? group->id : nullptr, group});
  }

  // A new reference to the str of a node id, looked up in the key table.
  PyObject* node_id(std::string_view id) const {
    if (PyObject* k = keys.node_id(id)) return Py_NewRef(k);
    return PyUnicode_DecodeUTF8(id.data(), static_cast<Py_ssize_t>(id.size()), nullptr);
  }

  // A new reference to the str of a data key of a tile of `group`. A
  // converted datum's is its node's id str, found by the node's alias index
  // (without reading the key's text). Otherwise: the keys of one tile come
  // in ascending order, and `cursor` (0 for each tile's first key) keeps the
  // place in the nodegroup's ids between them, compared by their order
  // prefixes first; a key the list lacks is looked up in the key table.
  PyObject* data_key(const NodegroupKeys* group, const resources::ConvertedDatum& d, std::size_t& cursor) const {
    if (PyObject* k = keys.node_id_of(d.node)) return Py_NewRef(k);
    return data_key(group, d.key(), cursor);
  }
  PyObject* data_key(const NodegroupKeys* group, const json::Member& m, std::size_t& cursor) const {
    return data_key(group, std::string_view(m.key), cursor);
  }
  PyObject* data_key(const NodegroupKeys* group, std::string_view key, std::size_t& cursor) const {
    if (group && group->entry) {
      const graph_keys::GraphKeys::NodeIds& ids = group->entry->node_ids;
      const std::vector<std::uint64_t>& prefixes = group->entry->prefixes;
      const std::uint64_t prefix = util::order_prefix(key);
      while (cursor < ids.size() &&
             (prefixes[cursor] < prefix || (prefixes[cursor] == prefix && ids[cursor].first < key)))
        ++cursor;
      if (cursor < ids.size() && prefixes[cursor] == prefix && ids[cursor].first == key)
        return Py_NewRef(ids[cursor++].second);
    }
    return node_id(key);
  }

  // The dict of a tile's data from its members in ascending key order (a
  // tile's json::Object, or a converted tile's data), read in place rather
  // than copied into a value first (same objects, same nesting count).
  template <class Members>
  PyObject* data(const Members& members, const NodegroupKeys* group) const {
    Ref dict(PyDict_New());
    if (!dict) return nullptr;
    std::size_t cursor = 0;
    for (const auto& m : members) {
      Ref k(data_key(group, m, cursor));
      Ref v(k ? value_object(m) : nullptr);
      if (!v || PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) return nullptr;
    }
    return dict.release();
  }

  // The values a converted resource moved onto its tape, made objects of
  // by `tape_objects` (null when it has none).
  const json::ValueTape* tape = nullptr;
  JsonTextObjects* tape_objects = nullptr;

 private:
  PyObject* value_object(const json::Member& m) const {
    return json_to_python_at(m.value, LargeUnsigned::AsInt, data_depth, value_keys);
  }
  PyObject* value_object(const resources::ConvertedDatum& d) const {
    if (d.on_tape != resources::ConvertedDatum::kNotOnTape) return tape_objects->make(*tape, d.on_tape, data_depth);
    return json_to_python_at(d.value, LargeUnsigned::AsInt, data_depth, value_keys);
  }
};

// A tile's dict, made from the tile in place: its ids and sort order
// straight from their fields. Node ids (data keys and the nodegroup id) come
// from the graph's key table when it has them.
PyObject* tile_to_python(const graph::StaticTile& t, const TileObjects& c) {
  NodegroupKeys* group = c.nodegroup(t.nodegroup_id);
  return planned_dict(c.plan, &t, [&](const PlannedField& f) -> PyObject* {
    switch (f.make) {
      case Make::Data:
        return c.data(t.data, group);
      case Make::NodegroupId:
        return group && group->nodegroup_object ? Py_NewRef(group->nodegroup_object) : c.node_id(t.nodegroup_id);
      case Make::ResourceinstanceId:
        return t.resourceinstance_id == c.resource_id ? Py_NewRef(c.resource_id_object)
                                                      : text_object(t.resourceinstance_id);
      case Make::TileId:
        return text_object(*t.tileid);
      case Make::ParenttileId:
        return text_object(*t.parenttile_id);
      case Make::Sortorder:
        return PyLong_FromLong(*t.sortorder);
      default:
        return json_to_python(f.field->to_value(&t), LargeUnsigned::AsInt);
    }
  });
}

// The text of an optional text field that is present (the plan leaves out
// absent ones).
PyObject* optional_text(const std::optional<std::string>& text) { return text_object(*text); }

PyObject* descriptors_to_python(const graph::StaticResourceDescriptors& d, const Plan& plan) {
  // The language-keyed form is written as it stands.
  if (d.by_language) return json_to_python(json::Value(*d.by_language), LargeUnsigned::AsInt);
  return planned_dict(plan, &d, [&](const PlannedField& f) -> PyObject* {
    switch (f.make) {
      case Make::DescriptorName:
        return optional_text(d.name);
      case Make::DescriptorMapPopup:
        return optional_text(d.map_popup);
      case Make::DescriptorDescription:
        return optional_text(d.description);
      case Make::DescriptorSlug:
        return optional_text(d.slug);
      default:
        return json_to_python(f.field->to_value(&d), LargeUnsigned::AsInt);
    }
  });
}

PyObject* metadata_to_python(const resources::StaticResourceMetadata& m, const ResourcePlans& plans) {
  return planned_dict(plans.metadata, &m, [&](const PlannedField& f) -> PyObject* {
    switch (f.make) {
      case Make::GraphId:
        return text_object(m.graph_id);
      case Make::ResourceId:
        return text_object(m.resourceinstanceid);
      case Make::Name:
        return optional_text(m.name);
      case Make::Descriptors:
        return descriptors_to_python(*m.descriptors, plans.descriptors);
      default:
        return json_to_python(f.field->to_value(&m), LargeUnsigned::AsInt);
    }
  });
}

PyObject* tiles_to_python(const resources::StaticResource& r, const graph_keys::GraphKeys& keys,
                          const ResourcePlans& plans, int data_depth, ManyValues& value_keys) {
  const std::string& id = r.resourceinstance.resourceinstanceid;
  Ref id_object(text_object(id));
  if (!id_object) return nullptr;
  Ref list(PyList_New(static_cast<Py_ssize_t>(r.tiles->size())));
  if (!list) return nullptr;
  const TileObjects tiles{keys, plans.tile, data_depth, value_keys, id, id_object.get()};
  Py_ssize_t i = 0;
  for (const graph::StaticTile& t : *r.tiles) {
    PyObject* tile = tile_to_python(t, tiles);
    if (!tile) return nullptr;
    PyList_SetItem(list.get(), i++, tile);  // steals the tile
  }
  return list.release();
}

// The dict of a tile of the converted form, with the fields of the tile
// plan: the tile's ids written from their bytes, its data keys and nodegroup
// id from the graph's key table, its data values from the values in place.
// A field the form does not hold is made as a new StaticTile has it.
PyObject* converted_tile_to_python(const resources::ConvertedResource& r, const resources::ConvertedTile& t,
                                   const TileObjects& c) {
  static const graph::StaticTile blank;
  NodegroupKeys* group = c.nodegroup(t.nodegroup_id);
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (const PlannedField& f : c.plan) {
    PyObject* made = nullptr;
    switch (f.make) {
      case Make::Data:
        made = c.data(r.data_of(t), group);
        break;
      case Make::NodegroupId:
        made = group && group->nodegroup_object ? Py_NewRef(group->nodegroup_object) : c.node_id(t.nodegroup_id);
        break;
      case Make::ResourceinstanceId:
        made = Py_NewRef(c.resource_id_object);
        break;
      case Make::TileId:
        made = uuid_object(t.id);
        break;
      case Make::ParenttileId:
        if (!t.has_parent) {
          if (f.omit_when_absent) continue;
          made = Py_NewRef(Py_None);
        } else {
          made = uuid_object(t.parent_id);
        }
        break;
      case Make::Sortorder:
        made = PyLong_FromLong(t.sortorder);
        break;
      default:
        if (f.omit_when_absent && f.field->is_absent(&blank)) continue;
        made = json_to_python(f.field->to_value(&blank), LargeUnsigned::AsInt);
    }
    Ref value(made);
    if (!value || PyDict_SetItem(dict.get(), f.key, value.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* converted_tiles_to_python(const resources::ConvertedResource& r, const graph_keys::GraphKeys& keys,
                                    const ResourcePlans& plans, int data_depth, ManyValues& value_keys,
                                    JsonTextObjects* given_tape_objects) {
  const std::string& id = r.resource.resourceinstance.resourceinstanceid;
  Ref id_object(text_object(id));
  if (!id_object) return nullptr;
  Ref list(PyList_New(static_cast<Py_ssize_t>(r.tiles.size())));
  if (!list) return nullptr;
  TileObjects tiles{keys, plans.tile, data_depth, value_keys, id, id_object.get()};
  std::optional<JsonTextObjects> tape_objects;
  if (r.tape) {
    tiles.tape = r.tape.get();
    tiles.tape_objects = given_tape_objects ? given_tape_objects : &tape_objects.emplace(LargeUnsigned::AsInt);
  }
  Py_ssize_t i = 0;
  for (const resources::ConvertedTile& t : r.tiles) {
    PyObject* tile = converted_tile_to_python(r, t, tiles);
    if (!tile) return nullptr;
    PyList_SetItem(list.get(), i++, tile);  // steals the tile
  }
  return list.release();
}

// A resource's dict, its tiles made by `tiles()`.
template <class MakeTiles>
PyObject* resource_dict(const resources::StaticResource& r, const ResourcePlans& plans, MakeTiles&& tiles) {
  return planned_dict(plans.resource, &r, [&](const PlannedField& f) -> PyObject* {
    switch (f.make) {
      case Make::Resourceinstance:
        return metadata_to_python(r.resourceinstance, plans);
      case Make::Tiles:
        return tiles();
      default:
        return json_to_python(f.field->to_value(&r), LargeUnsigned::AsInt);
    }
  });
}

}  // namespace

PyObject* resource_objects(const resources::StaticResource& r, const graph_keys::GraphKeys& keys, KeyOrder order,
                           int data_depth, ManyValues& value_keys) {
  const ResourcePlans* plans = resource_plans(order);
  if (!plans) return nullptr;
  return resource_dict(r, *plans, [&] { return tiles_to_python(r, keys, *plans, data_depth, value_keys); });
}

PyObject* converted_resource_objects(const resources::ConvertedResource& r, const graph_keys::GraphKeys& keys,
                                     KeyOrder order, int data_depth, ManyValues& value_keys,
                                     JsonTextObjects* tape_objects) {
  const ResourcePlans* plans = resource_plans(order);
  if (!plans) return nullptr;
  return resource_dict(r.resource, *plans, [&] {
    return converted_tiles_to_python(r, keys, *plans, data_depth, value_keys, tape_objects);
  });
}

namespace {

// The objects json.loads makes of the business-data wrapper's compact text,
// around the list of its resources made by `resources()`. The collector is
// paused meanwhile: the new containers hold no cycles.
template <class MakeResources>
PyObject* wrapped_resources(MakeResources&& resources) {
  const GcPause paused;
  Ref list(resources());
  if (!list) return nullptr;
  // The keys' interned strs, made once (as PyDict_SetItemString interns a
  // new str of its key on each call).
  PyObject* const resources_key = fixed_key("resources");
  PyObject* const business_data_key = resources_key ? fixed_key("business_data") : nullptr;
  if (!business_data_key) return nullptr;
  Ref business_data(PyDict_New());
  Ref wrapped(PyDict_New());
  if (!business_data || !wrapped || PyDict_SetItem(business_data.get(), resources_key, list.get()) < 0 ||
      PyDict_SetItem(wrapped.get(), business_data_key, business_data.get()) < 0)
    return nullptr;
  return wrapped.release();
}

PyObject* wrapper_to_python(const resources::BusinessDataWrapper& wrapper, const graph_keys::GraphKeys& keys) {
  return wrapped_resources([&] {
    ManyValues value_keys;
    return list_result(wrapper.business_data.resources, [&](const resources::StaticResource& r) {
      return resource_objects(r, keys, KeyOrder::Declared, 1, value_keys);
    });
  });
}

// The same for one resource in the converted form.
PyObject* converted_to_python(const resources::ConvertedResource& r, const graph_keys::GraphKeys& keys) {
  return wrapped_resources([&]() -> PyObject* {
    ManyValues value_keys;
    Ref one(converted_resource_objects(r, keys, KeyOrder::Declared, 1, value_keys));
    if (!one) return nullptr;
    PyObject* list = PyList_New(1);
    if (!list) return nullptr;
    PyList_SetItem(list, 0, one.release());  // steals it
    return list;
  });
}

constexpr Params kJsonTreeToTilesParams{"tree_json",
                                        "resource_id",
                                        "graph_id",
                                        optional("from_camel", "False"),
                                        optional("strict", "True"),
                                        optional("rdm_cache"),
                                        optional("id_key"),
                                        optional("scopes")};

namespace {

// The caches of one json_tree_to_tiles call: labels are resolved against
// the `rdm_cache` argument (a NativeRdmCache or None), else a snapshot of
// the global cache; marker resolvers are handed the global cache.
class ArgumentCaches final : public resources::TreeCacheSource {
 public:
  explicit ArgumentCaches(PyObject* argument) : argument_(argument) {}

  std::optional<const rdm_cache::RdmCache*> peek() override {
    PyObject* given = optional_object(argument_);
    PyTypeObject* type = given ? rdm_cache_py::cache_type() : nullptr;
    if (!given || (type && PyObject_TypeCheck(given, type))) {
      if (cache_in_use(argument_, borrow_, found_)) return found_.cache;
    }
    PyErr_Clear();  // a wrong argument, or the cache type not made: reported by find
    return std::nullopt;
  }
  bool find(const rdm_cache::RdmCache*& cache) override {
    if (!cache_in_use(argument_, borrow_, found_)) return false;
    cache = found_.cache;
    return true;
  }
  std::shared_ptr<const rdm_cache::RdmCache> markers() override { return rdm_cache_py::global_rdm_cache_snapshot(); }

 private:
  PyObject* argument_;
  Borrow borrow_;
  CacheInUse found_;
};

}  // namespace

PyObject* json_tree_to_tiles(PyObject*, const Call& arguments) {
  resources::TreeCall call;
  PyObject* rdm_cache = nullptr;
  if (!read_args(arguments, kJsonTreeToTilesParams, call.tree_text, call.resource_id, call.graph_id, call.from_camel,
                 call.strict, rdm_cache, call.id_key, call.scopes_text))
    return nullptr;
  call.with_binding = true;  // the interpreter lock is held throughout
  ArgumentCaches caches(rdm_cache);
  auto converted = resources::tree_to_tiles_call(call, caches);
  if (!converted) {
    switch (converted.error().kind) {
      case resources::TreeCallFailure::Kind::GraphNotRegistered:
        return raise(Error::Key, graph_not_registered_text(converted.error().message));
      case resources::TreeCallFailure::Kind::CacheNotFound:
        return nullptr;  // raised by the argument's reading
      case resources::TreeCallFailure::Kind::Value:
        break;
    }
    return raise(Error::Value, converted.error().message);
  }
  // The keys came with the graph's lookup when they were made already.
  const std::shared_ptr<const graph_keys::GraphKeys> keys =
      converted->binding ? std::static_pointer_cast<const graph_keys::GraphKeys>(std::move(converted->binding))
                         : graph_keys::graph_keys(converted->graph);
  if (!keys) return nullptr;
  if (auto* one = std::get_if<resources::ConvertedResource>(&converted->tiles)) return converted_to_python(*one, *keys);
  return wrapper_to_python(std::get<resources::BusinessDataWrapper>(converted->tiles), *keys);
}

constexpr Params kResolveLabelsInTreeParams{"tree_json", "graph_id", optional("rdm_cache"),
                                            optional("strict", "False")};

PyObject* resolve_labels_in_tree(PyObject*, const Call& call) {
  std::string_view tree_text, graph_id;
  PyObject* rdm_cache = nullptr;
  bool strict = false;
  if (!read_args(call, kResolveLabelsInTreeParams, tree_text, graph_id, rdm_cache, strict)) return nullptr;
  auto parsed = json::parse(tree_text);
  if (!parsed) return raise(Error::Value, "Failed to parse tree: " + parsed.error());
  json::Value tree = std::move(*parsed);
  registry::GraphHandle graph = get_registered_graph(graph_id);
  if (!graph) return nullptr;
  Borrow borrow;
  CacheInUse labels;
  if (!cache_in_use(rdm_cache, borrow, labels)) return nullptr;
  if (labels.cache)
    if (auto failed = resources::resolve_tree_labels(tree, resources::prepared_graph_for(graph), *labels.cache, strict))
      return raise(Error::Value, *failed);
  return json_text_result(tree);
}

const Entry kEntries[] = {
    function_entry<tiles_to_json_tree, "tiles_to_json_tree", kTilesToJsonTreeParams,
                   "Convert tiled resource to nested JSON tree">(),
    function_entry<json_tree_to_tiles, "json_tree_to_tiles", kJsonTreeToTilesParams,
                   "Convert nested JSON tree to tiled resource">(),
    function_entry<resolve_labels_in_tree, "resolve_labels_in_tree", kResolveLabelsInTreeParams,
                   "Resolve labels to UUIDs in a JSON tree using an RDM cache">(),
};

}  // namespace

std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::conversions
