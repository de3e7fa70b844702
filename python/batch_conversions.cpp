#include "batch_conversions.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "conversions.hpp"
#include "flat_run_objects.hpp"
#include "graph_keys.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "python_json.hpp"
#include "rdm_cache_py.hpp"
#include "registry/extension_pass.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/batch_conversion.hpp"
#include "resources/conversion/tree_batch_plan.hpp"
#include "tiles_batch.hpp"
#include "toolkit.hpp"
#include "toolkit/ordered_pipeline.hpp"

namespace brintel::python::batch_conversions {

namespace {

// Extension coercion of the converted resources, with what it reads kept
// alive for the length of a batch or an iterator step.
struct ExtensionPass {
  extension_type_registry::ExtensionPass pass;
  std::shared_ptr<const rdm_cache::RdmCache> cache;
  bool strict = true;

  ExtensionPass(extension_type_registry::ExtensionTypes types, const graph::StaticGraph& graph, bool with_cache,
                bool strict_)
      : pass(std::move(types), graph), strict(strict_) {
    if (with_cache) cache = rdm_cache_py::global_rdm_cache_snapshot();
  }

  // The hook the conversion calls on each kept resource, on any thread.
  auto hook() const {
    return [this](resources::StaticResource& resource, std::size_t index) {
      return pass.apply(resource.tiles, cache.get(), strict, index);
    };
  }
};

bool parse_scopes(std::optional<std::string_view> text, std::optional<json::Value>& out) {
  if (!text) return true;
  auto parsed = json::parse(*text);
  if (!parsed) {
    raise(Error::Value, "Failed to parse scopes: " + parsed.error());
    return false;
  }
  out = std::move(*parsed);
  return true;
}

// The `id_keys` argument: its length is compared with the number of trees
// before any of its items is read.
bool id_keys_items(const std::optional<SequenceArg>& seq, std::size_t trees,
                   std::optional<std::vector<std::string>>& out) {
  if (!seq) return true;
  if (!check_length(*seq, "id_keys", trees, "trees")) return false;
  out.emplace();
  return text_items(*seq, "id_keys", *out);
}

// The Python objects of a batch result. The collector is paused while they
// are built: they hold no cycles, and its passes over the many new containers
// would cost more than the building. The result is then released on the pool.
PyObject* batch_result(json::Value result) {
  PyObject* out;
  {
    const GcPause paused;
    out = json_to_python_shared_keys(result, LargeUnsigned::AsInt);
    if (!out) out = conversion_failure();
  }
  resources::release(std::move(result));
  return out;
}

// Takes the converted trees of a batch on the calling thread as they are
// finished, in any order: the objects of each resource kept at its position,
// the rest noted in the batch's tally. The objects are those of the
// resource's JSON value (keys in ascending byte order at every level). The
// resources are put in input order once every tree is taken
// (`resource_list`); nothing reaches Python code before.
struct TreeTaker {
  TreeTaker(bool strict, bool check_slugs, const graph_keys::GraphKeys& keys_, std::size_t count)
      : tally(count, strict, check_slugs), keys(keys_), made(count) {}

  // False when the batch stops at once (an exception is set).
  bool operator()(resources::TreeElement& e, std::size_t i) {
    // Past a tree that stops the batch nothing more is needed.
    if (i >= tally.limit()) return true;
    // About the containers the element's objects take: the resource's own
    // few, a dict and a data dict a tile; the lists and dicts of the tile
    // data values are counted once made.
    const std::size_t tiles = !e.flat.empty()    ? e.flat_counts.tiles
                              : e.form           ? e.form->tiles.size()
                              : e.resource.tiles ? e.resource.tiles->size()
                                                 : 0;
    if (!collector.before(4 + tiles * 2)) {
      python_failed = true;
      return false;
    }
    switch (e.kind) {
      case resources::TreeElement::Kind::Unreadable:
        tally.unreadable(i);
        return true;
      case resources::TreeElement::Kind::Failed:
        tally.failed(i, std::move(e.message));
        return true;
      case resources::TreeElement::Kind::Converted:
        return converted(e, i);
    }
    return true;
  }

  // The position from which the pipeline takes no more trees.
  std::size_t limit() const { return tally.limit(); }

  // The kept resources in input order.
  Ref resource_list() {
    std::size_t n = 0;
    for (const Ref& r : made) n += r ? 1 : 0;
    Ref list(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list) return list;
    Py_ssize_t k = 0;
    for (Ref& r : made)
      if (r) PyList_SetItem(list.get(), k++, r.release());  // steals it
    return list;
  }

  resources::TreeBatchTally tally;
  bool python_failed = false;

 private:
  // The tile data sit seven containers deep in the result: the result,
  // "business_data", "resources", the resource, "tiles", the tile, "data".
  static constexpr int kDataDepth = 7;
  // How much of each part of an element's converted form is asked for
  // ahead (a large tree's further parts are met late enough).
  static constexpr std::size_t kPrefetchedBytes = 16 * 1024;

  bool converted(resources::TreeElement& e, std::size_t i) {
    std::optional<std::string> slug;
    if (!e.flat.empty()) {
      // A worker wrote its objects as one run.
      made[i] = Ref(resource_run_objects(e.flat, keys, kDataDepth));
      collector.made(e.flat_counts.containers);
      slug = std::move(e.flat_slug);
    } else {
      // A worker made its form: its memory is asked for at once, before the
      // objects' walk meets it line by line.
      if (e.form) e.form->prefetch(kPrefetchedBytes);
      made[i] = Ref(e.form ? conversions::converted_resource_objects(*e.form, keys, conversions::KeyOrder::Sorted,
                                                                     kDataDepth, value_keys, &tape_objects)
                           : conversions::resource_objects(e.resource, keys, conversions::KeyOrder::Sorted, kDataDepth,
                                                           value_keys));
      collector.made(tape_objects.take_containers() + value_keys.take_containers());
      if (const std::string* s = resources::resource_slug(e.resource_fields())) slug = *s;
    }
    if (!made[i]) {
      python_failed = true;
      return false;
    }
    tally.kept(i, std::move(slug));
    return true;
  }

  CollectorTurns collector;
  const graph_keys::GraphKeys& keys;
  ManyValues value_keys;                               // the tile data values made for the whole batch, counted
  JsonTextObjects tape_objects{LargeUnsigned::AsInt};  // the maker of the values on the resources' tapes
  std::vector<Ref> made;                               // by position: the objects of each converted tree
};

// {"business_data": {"resources": [...]}, "error_count": n, "errors": [...]}.
PyObject* trees_result_dict(Ref list, const std::vector<std::string>& errors) {
  if (!list) list = Ref(PyList_New(0));
  PyObject* resources_key = fixed_key("resources");
  PyObject* business_data_key = fixed_key("business_data");
  PyObject* error_count_key = fixed_key("error_count");
  PyObject* errors_key = fixed_key("errors");
  if (!resources_key || !business_data_key || !error_count_key || !errors_key) return nullptr;
  Ref business_data(PyDict_New());
  Ref dict(PyDict_New());
  Ref error_count(PyLong_FromSize_t(errors.size()));
  Ref messages(str_list_result(errors));
  if (!list || !business_data || !dict || !error_count || !messages ||
      PyDict_SetItem(business_data.get(), resources_key, list.get()) < 0 ||
      PyDict_SetItem(dict.get(), business_data_key, business_data.get()) < 0 ||
      PyDict_SetItem(dict.get(), error_count_key, error_count.get()) < 0 ||
      PyDict_SetItem(dict.get(), errors_key, messages.get()) < 0)
    return nullptr;
  return dict.release();
}

constexpr Params kBatchTreesToTilesParams{"trees_json",
                                          "graph_id",
                                          optional("from_camel", "False"),
                                          optional("strict", "True"),
                                          optional("id_keys"),
                                          optional("scopes"),
                                          optional("resolve_markers", "True"),
                                          optional("random_ids", "False"),
                                          optional("skip_extensions", "False")};

// The arguments of batch_trees_to_tiles, read and checked.
struct BatchTreesArgs {
  std::string_view trees_text, graph_id;
  bool from_camel = false, strict = true, resolve_markers = true, random_ids = false, skip_extensions = false;
  std::optional<SequenceArg> id_keys_arg;
  std::optional<std::string_view> scopes_text;
};

bool read_batch_trees_args(const Call& call, BatchTreesArgs& a) {
  return read_args(call, kBatchTreesToTilesParams, a.trees_text, a.graph_id, a.from_camel, a.strict, a.id_keys_arg,
                   a.scopes_text, a.resolve_markers, a.random_ids, a.skip_extensions);
}

// The trees of the plan's elements converted on the pool, each read by its
// worker, and the result made of them, or how the batch ends otherwise (an
// exception set, or the whole text to read again).
PyObject* streamed_trees(const resources::TreeBatchPlan& plan, const resources::TreeBatch& batch,
                         const std::shared_ptr<const resources::PreparedGraph>& prepared, std::string_view trees_text,
                         bool check_slugs, resources::TreeBatchTally::End& end) {
  const std::vector<std::string_view>& texts = *plan.elements;
  const std::shared_ptr<const graph_keys::GraphKeys> keys = graph_keys::graph_keys(prepared);
  if (!keys) return nullptr;
  TreeTaker taker(batch.options.strict, check_slugs, *keys, texts.size());
  // Workers write each resource's objects as one run (its strings copied
  // in) into memory of their own, letting go of the rest at once: the
  // calling thread, which makes every object, reads that run alone, in
  // order. What the calling thread converts itself it makes the objects of
  // from the converted form, while that is in its caches.
  const std::thread::id caller = std::this_thread::get_id();
  const std::uint64_t run_batch = util::RunMemory::new_batch();
  const std::optional<PipelineEnd> ended = run_ordered<resources::TreeElement>(
      texts.size(),
      [&](std::size_t i) {
        resources::TreeElement e = resources::convert_tree_text(texts[i], i, batch);
        if (std::this_thread::get_id() != caller)
          resources::flatten_resource(e, *prepared, util::RunMemory::of_thread(run_batch));
        return e;
      },
      taker, plan.workers, [&](std::size_t i) { return plan.redo(i); }, util::TakeOrder::Finished);
  if (!ended || taker.python_failed) return nullptr;
  end = taker.tally.finish(trees_text);
  if (end.kind == resources::TreeBatchTally::End::Kind::Raise) return raise(Error::Value, end.message);
  if (end.kind == resources::TreeBatchTally::End::Kind::ReadWhole) return nullptr;
  // The wrapper is made with the collector paused, as a single call's is:
  // its containers would otherwise start a pass over every object made since
  // the collector's last turn between elements (all of a batch too small for
  // a turn). The collector meets those objects with the caller's next
  // container instead, as it meets a single call's result.
  const GcPause paused;
  Ref list = taker.resource_list();
  if (!list) return nullptr;
  return trees_result_dict(std::move(list), end.errors);
}

// The trees read whole, converted on the pool, then made objects from the
// JSON value of the result.
PyObject* whole_trees(json::Array trees, const resources::TreeBatch& batch, bool check_slugs) {
  // Ctrl-C stops the conversions between the trees this thread takes.
  std::optional<std::vector<resources::Outcome>> outcomes =
      with_signal_check([&]() -> std::optional<std::vector<resources::Outcome>> {
        return resources::convert_trees(std::move(trees), batch);
      });
  if (!outcomes) return nullptr;
  auto result = resources::trees_result(std::move(*outcomes), batch.options.strict, check_slugs);
  if (!result) return raise(Error::Value, result.error());
  return batch_result(std::move(*result));
}

PyObject* batch_trees_to_tiles(PyObject*, const Call& call) {
  BatchTreesArgs a;
  if (!read_batch_trees_args(call, a)) return nullptr;
  const std::string_view trees_text = a.trees_text;
  // Whatever the full reader would refuse is refused with its message
  // first: a text the scan does not take is read whole at once, and one a
  // worker cannot read is read whole again for that message.
  resources::TreeBatchPlan plan = resources::plan_tree_batch(trees_text, false);
  if (plan.fault) return raise(Error::Value, *plan.fault);
  std::optional<json::Value> scopes;
  std::optional<std::vector<std::string>> id_keys;
  registry::GraphHandle graph;
  if (!parse_scopes(a.scopes_text, scopes) || !id_keys_items(a.id_keys_arg, plan.count(), id_keys) ||
      !(graph = get_registered_graph(a.graph_id))) {
    // The text's own fault comes first, as when it was read before these.
    if (plan.elements)
      if (auto read = resources::read_trees_text(trees_text); !read) return raise(Error::Value, read.error());
    return nullptr;
  }
  const std::shared_ptr<const resources::PreparedGraph> prepared = resources::prepared_graph_for(graph);

  // With no handler registered the extension pass would change nothing.
  std::optional<ExtensionPass> extensions;
  if (!a.skip_extensions)
    if (extension_type_registry::ExtensionTypes types = registry::extension_types(); !types->handlers.empty())
      extensions.emplace(std::move(types), *graph, a.resolve_markers, a.strict);
  plan.may_redo = !extensions;

  // The tree texts the workers read are views into `trees_json`, which the
  // call's arguments keep alive and unchanged (a str never changes) until it
  // returns, and the call returns only after the workers are done. Other
  // texts are copied.
  const std::string graph_id_text(a.graph_id);
  resources::TreeBatch batch;
  batch.graph = prepared.get();
  batch.graph_id = graph_id_text;
  batch.options.strict = a.strict;
  batch.options.from_camel = a.from_camel;
  batch.options.random_ids = a.random_ids;
  batch.options.has_extension_handlers = !a.skip_extensions;
  batch.id_keys = id_keys ? &*id_keys : nullptr;
  batch.scopes = scopes ? &*scopes : nullptr;
  if (extensions) batch.finish = extensions->hook();

  const bool check_slugs = !id_keys && !a.random_ids;
  if (!plan.elements) return whole_trees(std::move(*plan.whole), batch, check_slugs);
  resources::TreeBatchTally::End end;
  PyObject* out = streamed_trees(plan, batch, prepared, trees_text, check_slugs, end);
  if (out || end.kind != resources::TreeBatchTally::End::Kind::ReadWhole) return out;
  // The reader's message for the whole text: a tree that does not read
  // fails the call whatever came before it.
  auto read = resources::read_trees_text(trees_text);
  if (!read) return raise(Error::Value, read.error());
  return whole_trees(std::move(*read), batch, check_slugs);
}

constexpr Params kBatchTilesToTreesParams{"resources_json", optional("strict", "True")};

PyObject* batch_tiles_to_trees(PyObject*, const Call& call) {
  std::string_view resources_text;
  bool strict = true;
  if (!read_args(call, kBatchTilesToTreesParams, resources_text, strict)) return nullptr;
  return tiles_batch::tiles_to_trees(resources_text, strict);
}

// ---------------------------------------------------------------------------
// TreeToTilesIterator

struct TreeIterator {
  // The caller's tree texts, held, and their UTF-8 text (which a str keeps
  // for its life): read in place at each step rather than copied.
  std::vector<Ref> tree_objects;
  std::vector<std::string_view> trees;
  registry::GraphHandle graph;
  std::shared_ptr<const resources::PreparedGraph> prepared;
  std::shared_ptr<const graph_keys::GraphKeys> keys;  // the prepared graph's, taken at the first converted tree
  std::string graph_id;
  bool from_camel = false;
  bool strict = true;
  std::optional<std::vector<std::string>> id_keys;
  std::optional<json::Value> scopes;
  bool random_ids = false;
  std::size_t index = 0;
};

using IteratorClass = BoxedClass<TreeIterator, "TreeToTilesIterator">;

constexpr Params kIteratorNewParams{
    "tree_strings",      "graph_id",         optional("from_camel", "False"), optional("strict", "True"),
    optional("id_keys"), optional("scopes"), optional("random_ids", "False")};

// The items of `tree_strings` as text_items reads them, each str held. The
// iterator is not tracked by the collector, so it holds only plain strs: an
// instance of a str subclass is held as a plain copy, which cannot refer back
// to the iterator (a cycle through it would never be freed).
bool tree_texts(const SequenceArg& seq, const char* name, TreeIterator& it) {
  return for_each_sequence_item(seq, [&](std::size_t, PyObject* item) {
    std::string_view text;
    if (!text_arg(item, name, text)) return false;
    Ref held = PyUnicode_CheckExact(item) ? Ref::borrow(item) : Ref(PyUnicode_FromObject(item));
    if (!held || !text_arg(held.get(), name, text)) return false;
    it.tree_objects.push_back(std::move(held));
    it.trees.push_back(text);
    return true;
  });
}

PyObject* iterator_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  TreeIterator it;
  SequenceArg trees_arg;
  std::string_view graph_id;
  std::optional<SequenceArg> id_keys_arg;
  std::optional<std::string_view> scopes_text;
  if (!read_args(Call::from_tuple(IteratorClass::new_name, args, kwargs), kIteratorNewParams, trees_arg, graph_id,
                 it.from_camel, it.strict, id_keys_arg, scopes_text, it.random_ids))
    return nullptr;
  it.graph = get_registered_graph(graph_id);
  if (!it.graph) return nullptr;
  // Both lengths are compared before any item of either sequence is read.
  if (!parse_scopes(scopes_text, it.scopes) ||
      (id_keys_arg && !check_length(*id_keys_arg, "id_keys", trees_arg.size, "trees")) ||
      !tree_texts(trees_arg, "tree_strings", it) || !id_keys_items(id_keys_arg, it.trees.size(), it.id_keys))
    return nullptr;
  it.prepared = resources::prepared_graph_for(it.graph);
  it.graph_id = graph_id;
  return new_boxed(type, std::move(it));
}

// The dict of one step: {"error", "index", "resource"}, one of the first and
// last None. Null with an exception set on failure.
PyObject* step_dict(std::size_t index, Ref error, Ref resource) {
  PyObject* error_key = fixed_key("error");
  PyObject* index_key = fixed_key("index");
  PyObject* resource_key = fixed_key("resource");
  if (!error_key || !index_key || !resource_key || !error || !resource) return nullptr;
  Ref position(PyLong_FromSize_t(index));
  Ref dict(PyDict_New());
  if (!position || !dict || PyDict_SetItem(dict.get(), error_key, error.get()) < 0 ||
      PyDict_SetItem(dict.get(), index_key, position.get()) < 0 ||
      PyDict_SetItem(dict.get(), resource_key, resource.get()) < 0)
    return nullptr;
  return dict.release();
}

PyObject* failed_step(std::size_t index, const std::string& message) {
  PyObject* out = step_dict(index, Ref(json_to_python(json::Value(message), LargeUnsigned::AsInt)), Ref(none_result()));
  return out ? out : conversion_failure();
}

// The step of a converted tree: the objects of its resource's JSON value
// (keys in ascending byte order at every level), made from the resource as
// the single call makes its own. The tile data sit five containers deep in
// the step: the step, the resource, "tiles", the tile, "data".
PyObject* converted_step(std::size_t index, const resources::TreeElement& e, const graph_keys::GraphKeys& keys) {
  constexpr int kDataDepth = 5;
  const GcPause paused;  // the new containers hold no cycles
  ManyValues value_keys;
  Ref resource(
      e.form ? conversions::converted_resource_objects(*e.form, keys, conversions::KeyOrder::Sorted, kDataDepth,
                                                       value_keys)
             : conversions::resource_objects(e.resource, keys, conversions::KeyOrder::Sorted, kDataDepth, value_keys));
  if (!resource) return conversion_failure();
  PyObject* out = step_dict(index, Ref(none_result()), std::move(resource));
  return out ? out : conversion_failure();
}

PyObject* iterator_next(PyObject* self) {
  return with_exclusive<TreeIterator>(self, [&](TreeIterator& it) -> PyObject* {
    if (it.index == it.trees.size()) return nullptr;  // StopIteration, no exception set
    const std::size_t i = it.index++;
    const std::string_view text = it.trees[i];

    // Held until the step's objects are made, so the handlers used are the
    // ones seen here.
    extension_type_registry::ExtensionTypes types = registry::extension_types();
    std::optional<ExtensionPass> extensions;
    if (!types->handlers.empty()) extensions.emplace(std::move(types), *it.graph, true, it.strict);

    resources::TreeBatch step;
    step.graph = it.prepared.get();
    step.graph_id = it.graph_id;
    step.options.strict = it.strict;
    step.options.from_camel = it.from_camel;
    step.options.random_ids = it.random_ids;
    step.options.has_extension_handlers = extensions.has_value();
    step.id_keys = it.id_keys ? &*it.id_keys : nullptr;
    step.scopes = it.scopes ? &*it.scopes : nullptr;
    if (extensions) step.finish = extensions->hook();
    // The tree read and converted as a single call reads and converts it.
    const resources::TreeElement e = resources::convert_tree_text(text, i, step, resources::TreeTextPlace::Whole);
    switch (e.kind) {
      case resources::TreeElement::Kind::Unreadable: {
        // Read whole again for the reader's message (it refuses the text
        // again: the step read it with the same reader).
        auto tree = json::parse(text);
        const std::string message = tree ? std::string() : tree.error();
        return failed_step(i, "Tree " + std::to_string(i) + ": Failed to parse: " + message);
      }
      case resources::TreeElement::Kind::Failed:
        return failed_step(i, e.message);
      case resources::TreeElement::Kind::Converted:
        break;
    }
    if (!it.keys && !(it.keys = graph_keys::graph_keys(it.prepared))) return nullptr;
    return converted_step(i, e, *it.keys);
  });
}

Py_ssize_t iterator_len(PyObject* self) {
  return shared_len<TreeIterator>(self, [](const TreeIterator& it) { return it.trees.size() - it.index; });
}

PyObject* iterator_total(PyObject* self) {
  return with_shared<TreeIterator>(self, [](const TreeIterator& it) { return PyLong_FromSize_t(it.trees.size()); });
}

PyObject* iterator_current_index(PyObject* self) {
  return with_shared<TreeIterator>(self, [](const TreeIterator& it) { return PyLong_FromSize_t(it.index); });
}

PyGetSetDef iterator_getset[] = {
    getter_def<iterator_total>("total", "Total number of trees"),
    getter_def<iterator_current_index>("current_index", "Current index"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot iterator_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(
         IteratorClass::doc<kIteratorNewParams,
                            "Iterator that processes trees to tiles one at a time (low memory)\n\n"
                            "Each step converts the next tree and yields {\"error\", \"index\", \"resource\"}: the "
                            "converted resource, or the error text of that tree.\n\n"
                            "Example:\n"
                            "    for result in TreeToTilesIterator(trees, graph_id):\n"
                            "        if result[\"resource\"] is not None:\n"
                            "            process(result[\"resource\"])\n">)},
    slot<Py_tp_new, iterator_new>(),
    plain_slot<Py_tp_iter>(PyObject_SelfIter),
    slot<Py_tp_iternext, iterator_next>(),
    slot<Py_sq_length, iterator_len>(),
    {Py_tp_getset, iterator_getset},
    {0, nullptr},
};

IteratorClass g_iterator(iterator_slots);

PyTypeObject* iterator_type() { return g_iterator.type(); }

const Entry kEntries[] = {
    function_entry<batch_trees_to_tiles, "batch_trees_to_tiles", kBatchTreesToTilesParams,
                   "Batch convert multiple JSON trees to tiles in parallel.\n\n"
                   "Registered extension handlers (e.g. QTX \"reference\" type) are applied by default.\n\n"
                   "Args:\n"
                   "    trees_json: JSON array of trees, each keyed by node alias\n"
                   "    graph_id: id of a registered graph\n"
                   "    from_camel: read camelCase keys as the snake_case aliases\n"
                   "    strict: raise on the first failing tree instead of returning the errors\n"
                   "    id_keys: one key per tree; each resource id is derived from its key\n"
                   "    scopes: JSON text set as \"__scopes\" on every resource\n"
                   "    resolve_markers: let extension handlers resolve markers against the global RDM cache\n"
                   "    random_ids: give resources random ids instead of ids derived from their slugs\n"
                   "    skip_extensions: bypass extension coercion; unknown datatypes then fail in strict mode\n\n"
                   "Returns {\"business_data\": {\"resources\": [...]}, \"error_count\": n, \"errors\": [...]}.">(),
    function_entry<
        batch_tiles_to_trees, "batch_tiles_to_trees", kBatchTilesToTreesParams,
        "Batch convert multiple tiled resources to JSON trees in parallel\n\n"
        "Each resource must carry its graph id in \"resourceinstance\".\"graph_id\" or a top-level \"graph_id\"; "
        "graphs must have been registered with register_graph first.\n\n"
        "Returns {\"count\", \"results\", \"success\"}, with \"error_count\" and \"errors\" when some failed "
        "and strict is False.">(),
    IteratorClass::entry(iterator_type),
};

}  // namespace

std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::batch_conversions
