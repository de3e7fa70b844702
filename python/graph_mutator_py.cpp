/*
 * Carries JSON and CSV text from Python into the mutator core and hands the resulting graphs back
 * as JSON text. A module function reads its arguments, calls the core, and on failure raises a
 * Python exception and returns null. The calls that can reach Python-written mutations first take
 * a registry snapshot and open a HandlerExceptions scope. The core then calls PyExtensionHandler,
 * which stores what the callable raised in that scope, and graph_result raises the final error
 * from it. The definitions near the end bind the functions to their Python names, parameters and
 * docstrings, and kEntries passes them on to the module.
 */
#include "graph_mutator_py.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "graph/static_graph.hpp"
#include "graph_mutator/engine.hpp"
#include "graph_mutator/extension_registry.hpp"
#include "graph_mutator/instructions/csv_instructions.hpp"
#include "graph_mutator/instructions/graph_building.hpp"
#include "graph_mutator/schema.hpp"
#include "graph_mutator/written_batch.hpp"
#include "json/writer.hpp"
#include "text/identifiers.hpp"
#include "toolkit.hpp"
#include "util/snapshot.hpp"
#include "util/spare_block.hpp"
#include "util/stack_guard.hpp"

namespace brintel::python::graph_mutator_py {

namespace gm = graph_mutator;

namespace {

// ---------------------------------------------------------------------------
// Extension mutations written in Python

// The pending Python exception, normalised, with its traceback on it; cleared.
Ref fetch_exception() {
  // The Ref takes over the reference that steal() gives up. Callers allow for a null result:
  // exception_text tests for it and raise_failure returns early.
  Ref exception = SavedError().steal();
  PyErr_Clear();
  return exception;
}

// An exception as "<type's qualified name>: <str()>".
std::string exception_text(PyObject* exception) {
  // The two halves are read separately, so one can fail without losing the other.
  // ValueError("bad") gives "ValueError: bad"; a null exception adds no name and gives ":
  // <exception str() failed>".
  std::string out;
  if (exception) {
    Ref name(PyType_GetQualName(Py_TYPE(exception)));
    Py_ssize_t size = 0;
    const char* text = name ? PyUnicode_AsUTF8AndSize(name.get(), &size) : nullptr;
    // The bytes belong to the `name` object, so they are copied into `out` before that object goes
    // at the end of the block.
    out.assign(text ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view("<unknown>"));
  }
  // A failed name lookup leaves an exception pending, and PyObject_Str must not run with one set.
  PyErr_Clear();
  out += ": ";
  Ref str(exception ? PyObject_Str(exception) : nullptr);
  Py_ssize_t size = 0;
  const char* text = str ? PyUnicode_AsUTF8AndSize(str.get(), &size) : nullptr;
  if (text)
    out.append(text, static_cast<std::size_t>(size));
  else
    out += "<exception str() failed>";
  // A __str__ that raises, or text that does not encode as UTF-8, leaves a new exception behind.
  // It is dropped here because the placeholder already reports it.
  PyErr_Clear();
  return out;
}

// The pending Python exception as "<type's qualified name>: <str()>", cleared.
std::string take_exception_text() { return exception_text(fetch_exception().get()); }

// Keeps the exception a Python extension mutation raised for the module
// function that started the batch, which raises from it once the core has
// reported the failure (as text only). One scope per batch on the calling
// thread; a handler that starts another batch opens a scope inside this one.
class HandlerExceptions {
 public:
  // The scopes of a thread form a stack linked through outer_. They have to close in the reverse
  // order of opening, which holds as long as they are local variables, as in the functions below.
  HandlerExceptions() : outer_(current_) { current_ = this; }
  ~HandlerExceptions() { current_ = outer_; }
  HandlerExceptions(const HandlerExceptions&) = delete;
  HandlerExceptions& operator=(const HandlerExceptions&) = delete;

  // Kept by the innermost scope; the batch stops at its first failure, so
  // there is at most one.
  static void keep(Ref exception) {
    // Without an open scope the exception object is dropped and just its text lives on, in the
    // mutation error that apply returns.
    if (current_ && !current_->exception_) current_->exception_ = std::move(exception);
  }

  // Raises the batch's failure `message`: an exception that is no Exception
  // (KeyboardInterrupt, SystemExit, ...) as it was raised, so an interrupt
  // stays an interrupt; otherwise ValueError with the handler's exception as
  // its cause.
  std::nullptr_t raise_failure(std::string_view message) {
    // Moving the exception out leaves the scope empty, so the reference has one owner on every
    // path below.
    Ref kept = std::move(exception_);
    // PyObject_IsInstance gives 1, 0 or -1 for an error. KeyboardInterrupt derives straight from
    // BaseException, so it gives 0 and is restored unchanged; a RuntimeError gives 1 and goes on
    // to become a cause. An error in the check itself also goes on to the ValueError.
    if (kept && PyObject_IsInstance(kept.get(), PyExc_Exception) == 0) {
      SavedError(std::move(kept)).restore();
      return nullptr;
    }
    // Drops what a failed instance check may have left pending before the new error is raised.
    PyErr_Clear();
    raise(Error::Value, message);
    if (!kept) return nullptr;
    // A cause is set on an exception object, not on the pending state, so the fresh ValueError is
    // taken out, given its cause, and made pending again.
    Ref error = fetch_exception();
    if (!error) return nullptr;
    // PyException_SetCause steals the reference, hence release(). Python then shows the handler's
    // own traceback along with the ValueError, as for "raise ... from ...".
    PyException_SetCause(error.get(), kept.release());
    SavedError(std::move(error)).restore();
    return nullptr;
  }

 private:
  // The innermost open scope of this thread, null while none is open. Being thread-local, it keeps
  // batches on different threads from seeing each other's exceptions.
  static thread_local HandlerExceptions* current_;
  // The scope that was current when this one opened; the destructor makes it current again, so a
  // nested batch leaves the outer batch's exception alone.
  HandlerExceptions* outer_;
  Ref exception_;
};

thread_local HandlerExceptions* HandlerExceptions::current_ = nullptr;

// Holds the interpreter lock for a scope (a no-op when the thread holds it).
class InterpreterLock {
 public:
  // Ensure and Release must pair up on the same thread in nested order, which the scope object
  // gives. It lets apply use Python objects whether or not the core called it with the lock held.
  InterpreterLock() : state_(PyGILState_Ensure()) {}
  ~InterpreterLock() { PyGILState_Release(state_); }
  InterpreterLock(const InterpreterLock&) = delete;
  InterpreterLock& operator=(const InterpreterLock&) = delete;

 private:
  PyGILState_STATE state_;
};

// An extension mutation whose work a Python callable does: it gets the
// working graph and the mutation's parameters as JSON texts and returns the
// whole new graph as JSON text.
class PyExtensionHandler final : public gm::ExtensionMutationHandler {
 public:
  PyExtensionHandler(std::string name, Ref apply_fn, gm::MutationConformance conformance)
      : name_(std::move(name)), apply_fn_(std::move(apply_fn)), conformance_(conformance) {}
  // The callable's reference is released with the interpreter lock held;
  // after the interpreter has gone it is left alone.
  ~PyExtensionHandler() override {
    if (!Py_IsInitialized()) {
      apply_fn_.abandon();
      return;
    }
    InterpreterLock lock;
    // The reference is dropped here, while `lock` is still alive. The member's own destructor runs
    // after the body, when the lock has been given back, and then finds an empty Ref.
    apply_fn_ = Ref();
  }

  // Writes the graph and the parameters as text, calls the Python function with both, and parses
  // the text it returns. The graph is assigned in the last step alone, so no failure path replaces
  // it. The mutator options are not passed on to the callable.
  gm::MutationResult apply(graph::StaticGraph& graph, const json::Value& params, const gm::MutatorOptions&) override {
    InterpreterLock lock;
    // The core reports failures as values, so the paths below turn a Python exception into text
    // and return it in a MutationError, leaving none pending for the core to run into.
    auto fail = [](std::string message) { return std::unexpected(gm::MutationError::other(std::move(message))); };
    std::string graph_text, params_text;
    try {
      // Running out of stack while writing is caught and becomes an ordinary mutation error that
      // names the step, so a batch fails in the same way here as for a bad parameter.
      graph_text = graph.serialize();
    } catch (const util::StackExhausted& e) {
      return fail(std::string("Failed to serialize graph: ") + e.what());
    }
    try {
      params_text = json::to_string(params);
    } catch (const util::StackExhausted& e) {
      return fail(std::string("Failed to serialize params: ") + e.what());
    }
    Ref graph_arg(str_result(graph_text));
    if (!graph_arg) return fail("Failed to serialize graph: " + take_exception_text());
    Ref params_arg(str_result(params_text));
    if (!params_arg) return fail("Failed to serialize params: " + take_exception_text());

    // Declared outside the block so that the nesting level ends with the call and is not held
    // while the result is parsed.
    Ref result;
    {
      // A handler that calls back into the mutator nests one batch inside
      // another; the nesting is bounded like any other recursion.
      Nesting nesting;
      // When enter refuses, the callable is not run and `result` stays null, so the refusal takes
      // the same path as an exception raised by the handler. The trailing null ends the variable
      // argument list.
      if (nesting.enter(0, " while calling an extension mutation handler"))
        result = Ref(PyObject_CallFunctionObjArgs(apply_fn_.get(), graph_arg.get(), params_arg.get(), nullptr));
    }
    if (!result) {
      // The order matters: the exception is taken out of the interpreter first, then described,
      // and moved into the scope last, because after the move there would be nothing left to
      // describe.
      Ref raised = fetch_exception();
      std::string text = exception_text(raised.get());
      HandlerExceptions::keep(std::move(raised));
      return fail("Python handler error: " + text);
    }
    if (!PyUnicode_Check(result.get())) {
      // The error is raised just to have its message composed, then taken back as text. It is not
      // kept in the scope, so a handler that returns a dict, for example, ends in a ValueError
      // without a cause.
      raise_wrong_type(nullptr, result.get(), "str");
      return fail("Handler must return JSON string: " + take_exception_text());
    }
    Py_ssize_t size = 0;
    // The pointer refers to UTF-8 text cached inside the str object, so `result` has to stay alive
    // until from_text has read it. A str holding a lone surrogate has no UTF-8 form and gives
    // null.
    const char* text = PyUnicode_AsUTF8AndSize(result.get(), &size);
    if (!text) return fail("Handler must return JSON string: " + take_exception_text());
    // The returned text stands for the whole graph and nothing is merged: a part that the callable
    // leaves out is not carried over from the old graph.
    auto replaced = json::from_text<graph::StaticGraph>(std::string_view(text, static_cast<std::size_t>(size)));
    if (!replaced) return fail("Invalid graph JSON returned: " + replaced.error());
    graph = std::move(*replaced);
    return {};
  }

  gm::MutationConformance conformance() const override { return conformance_; }
  std::string description() const override { return "Python extension mutation handler"; }

 private:
  std::string name_;
  Ref apply_fn_;
  gm::MutationConformance conformance_;
};

// The process-wide registry of extension mutations, published as immutable
// snapshots: a batch takes the snapshot current when it starts and runs every
// handler with no lock held, so a handler may itself apply mutations or
// register handlers; what it registers is seen by later batches, never by
// the running one. Never torn down: the handlers it holds keep Python
// objects, which must not be released after the interpreter has gone.
// Listed in the README ("Process-wide state").
util::Snapshot<gm::ExtensionMutationRegistry>& extension_registry() {
  return util::global_snapshot<gm::ExtensionMutationRegistry>();
}

// ---------------------------------------------------------------------------
// Shared steps

// The graph read, or null with ValueError raised carrying the reader's text.
[[nodiscard]] std::optional<graph::StaticGraph> read_graph_as(json::Result<graph::StaticGraph> g) {
  // An empty optional means that the Python exception is already set, so callers just return null.
  if (!g) {
    raise(Error::Value, g.error());
    return std::nullopt;
  }
  return std::move(*g);
}

// A graph from JSON text (a graph object or the {"graph": [...]} envelope).
[[nodiscard]] std::optional<graph::StaticGraph> read_graph(std::string_view text) {
  return read_graph_as(graph::StaticGraph::from_json_string(text));
}

// The same for a graph that a batch takes over, read into the thread's kept
// list room.
[[nodiscard]] std::optional<graph::StaticGraph> read_batch_graph(std::string_view text) {
  return read_graph_as(gm::read_batch_graph(text));
}

// The graph as compact JSON text, or ValueError "<prefix><reason>". A failed
// batch raises through `handlers` when it ran Python extension mutations.
[[nodiscard]] PyObject* graph_result(const gm::GraphResult& result, std::string_view failure_prefix,
                                     HandlerExceptions* handlers = nullptr) {
  // The core's message is raised as it stands. The prefix belongs to the writing step below, where
  // the mutations have succeeded and the graph could not be turned into text.
  if (!result) return handlers ? handlers->raise_failure(result.error()) : raise(Error::Value, result.error());
  try {
    return kept_buffer_str_result([&](std::string& out) { json::write_to(out, *result); });
  } catch (const util::StackExhausted& e) {
    return raise(Error::Value, std::string(failure_prefix) + e.what());
  }
}

// Both prefixes end in a colon and a space because the reason is appended to them directly.
constexpr std::string_view kMutated = "Failed to serialize mutated graph: ";
constexpr std::string_view kBuilt = "Failed to serialize built graph: ";

// A batch's result as graph_result gives it; the result's list room is then
// kept for the thread's next batch.
[[nodiscard]] PyObject* written_batch_result(gm::GraphResult result, HandlerExceptions* handlers = nullptr) {
  // The text has to be written before the lists are given up. When writing fails, `out` is null
  // but `result` still holds a graph, so its list room is kept in that case too.
  PyObject* out = graph_result(result, kMutated, handlers);
  if (result) gm::keep_list_room(*result);
  return out;
}

// ---------------------------------------------------------------------------
// Module functions

constexpr Params kGraphMutationsParams{"graph_json", "mutations_json"};

// The core reads, mutates and writes in one call, so no graph object is handled here. No registry
// is passed, and therefore no HandlerExceptions scope is needed.
PyObject* apply_mutations_from_json(PyObject*, const Call& call) {
  std::string_view graph_json, mutations;
  if (!read_args(call, kGraphMutationsParams, graph_json, mutations)) return nullptr;
  // Declared before `written`, so the block still exists when str_result reads the finished text
  // at the end.
  util::KeptBlock<std::string, util::spare_cap::kResultText> text;
  auto written = gm::write_batch_from_json(graph_json, mutations, *text);
  if (!written) {
    const gm::WrittenBatchFailure& f = written.error();
    // Just the write step gets the prefix, matching graph_result; messages of other steps are
    // raised unchanged.
    return raise(Error::Value,
                 f.step == gm::WrittenBatchFailure::Step::write ? std::string(kMutated) + f.message : f.message);
  }
  return str_result(written->text);
}

constexpr Params kApplyMutationsCreateParams{"mutations_json", optional("graph_json")};

PyObject* apply_mutations_create(PyObject*, const Call& call) {
  std::string_view mutations;
  std::optional<std::string_view> graph_json;
  if (!read_args(call, kApplyMutationsCreateParams, mutations, graph_json)) return nullptr;
  // Lives in this function because the core is given a pointer to it. Without graph_json it stays
  // empty and the core gets null, which is how it learns that no base graph exists.
  std::optional<graph::StaticGraph> base;
  if (graph_json) {
    base = read_graph(*graph_json);
    if (!base) return nullptr;
  }
  return graph_result(gm::apply_mutations_create_from_json(mutations, base ? &*base : nullptr),
                      "Failed to serialize result graph: ");
}

// Reads the graph before it touches the registry, so unreadable graph text raises without a
// snapshot being taken or a scope opened.
PyObject* apply_mutations_with_extensions(PyObject*, const Call& call) {
  std::string_view graph_json, mutations;
  if (!read_args(call, kGraphMutationsParams, graph_json, mutations)) return nullptr;
  auto graph = read_batch_graph(graph_json);
  if (!graph) return nullptr;
  // The local handle keeps this snapshot for the whole batch, even when a handler publishes a
  // newer registry in the meantime.
  const auto registry = extension_registry().get();
  // Must be open before the core runs and until the result step has raised, since that step takes
  // the handler's exception from it.
  HandlerExceptions handlers;
  return written_batch_result(gm::apply_mutations_from_json_with_extensions(std::move(*graph), mutations,
                                                                            registry.get(), gm::ResultIndices::skip),
                              &handlers);
}

// The default is given as Python source text, quotes included. The local variable in the function
// starts with the same value, so the two have to be changed together.
constexpr Params kRegisterExtensionMutationParams{"name", "handler", optional("conformance", "\"AlwaysConformant\"")};

PyObject* register_extension_mutation(PyObject*, const Call& call) {
  std::string_view name;
  PyObject* handler_object = nullptr;
  std::string_view conformance = "AlwaysConformant";
  if (!read_args(call, kRegisterExtensionMutationParams, name, handler_object, conformance)) return nullptr;
  std::optional<gm::MutationConformance> level;
  // The position in the name table is cast to the enum, so the table must keep the enum's order:
  // the name at index 2 becomes the level with value 2. The comparison is exact, so
  // "alwaysconformant" matches nothing and is refused below.
  for (std::size_t i = 0; i < gm::kMutationConformanceNames.size(); ++i)
    if (gm::kMutationConformanceNames[i] == conformance) level = static_cast<gm::MutationConformance>(i);
  if (!level) return raise(Error::Value, "Invalid conformance level: " + std::string(conformance));
  // Checked after the level, so a call with both a bad level and a bad handler raises ValueError
  // rather than TypeError.
  if (!PyCallable_Check(handler_object)) return raise(Error::Type, "Handler must be callable");
  // The handler is finished before the registry update starts, so the update has nothing to do but
  // enter it. The body copies the shared pointer and leaves `handler` intact.
  auto handler = std::make_shared<PyExtensionHandler>(std::string(name), Ref::borrow(handler_object), *level);
  extension_registry().update(
      [&](gm::ExtensionMutationRegistry& registry) { registry.register_handler(std::string(name), handler); });
  return none_result();
}

constexpr Params kHasExtensionMutationParams{"name"};

PyObject* has_extension_mutation(PyObject*, const Call& call) {
  std::string_view name;
  if (!read_args(call, kHasExtensionMutationParams, name)) return nullptr;
  // The temporary snapshot lives until the end of the full expression, so the lookup sees one
  // unchanging registry even if another thread registers a handler meanwhile.
  return bool_result(extension_registry().get()->has(name));
}

PyObject* list_extension_mutations(PyObject*, PyObject*) { return str_list_result(extension_registry().get()->list()); }

constexpr Params kGenerateUuidV5Params{"group_type", "key", optional("group_id")};

PyObject* generate_uuid_v5(PyObject*, const Call& call) {
  std::string_view group_type, key;
  std::optional<std::string_view> group_id;
  if (!read_args(call, kGenerateUuidV5Params, group_type, key, group_id)) return nullptr;
  // The core takes the group id between type and key, while the Python signature puts it last
  // because it can be left out.
  return str_result(text::generate_uuid_v5(group_type, group_id, key));
}

PyObject* get_mutation_schema(PyObject*, PyObject*) {
  std::string text;
  try {
    text = json::to_string(gm::get_mutation_schema());
  } catch (const util::StackExhausted& e) {
    return raise(Error::Value, std::string("Failed to serialize schema: ") + e.what());
  }
  // The schema reaches Python by way of JSON text: the core's value is written out above and
  // parsed here into ordinary Python objects.
  return json_loads_result(text);
}

constexpr Params kBuildGraphFromInstructionsParams{"instructions_json"};

PyObject* build_graph_from_instructions(PyObject*, const Call& call) {
  std::string_view instructions;
  if (!read_args(call, kBuildGraphFromInstructionsParams, instructions)) return nullptr;
  // This path takes neither a registry nor a scope, so a failure is a plain ValueError with the
  // core's text and no cause.
  return graph_result(gm::build_graph_from_instructions_json(instructions), kBuilt);
}

constexpr Params kBuildGraphFromCsvParams{"csv_text", optional("autocreate_card", "True"),
                                          optional("autocreate_widget", "True")};

PyObject* build_graph_from_csv(PyObject*, const Call& call) {
  std::string_view csv;
  // These starting values stand for omitted arguments and must agree with the "True" texts in
  // kBuildGraphFromCsvParams.
  bool card = true, widget = true;
  if (!read_args(call, kBuildGraphFromCsvParams, csv, card, widget)) return nullptr;
  // The whole CSV is parsed before building starts, so a malformed text raises before a handler
  // can run.
  auto instructions = gm::parse_instructions_from_csv(csv);
  if (!instructions) return raise(Error::Value, instructions.error());
  // Unrecognised actions are extension mutations: without any handler
  // registered they fail as used without a registry.
  const auto registry = extension_registry().get();
  // A raw pointer into the snapshot, valid while the local `registry` holds it; the build below
  // must end before this function returns.
  const gm::ExtensionMutationRegistry* used = registry->list().empty() ? nullptr : registry.get();
  HandlerExceptions handlers;
  return graph_result(gm::build_graph_from_instructions_with_extensions(std::move(*instructions), card, widget, used),
                      kBuilt, &handlers);
}

// A definition receives the same Params object that its function passes to read_args, so the
// documented signature and the accepted arguments come from one place. Functions without
// parameters use kNoParams and read nothing.
PyMethodDef apply_mutations_from_json_def =
    module_function<apply_mutations_from_json, "apply_mutations_from_json", kGraphMutationsParams,
                    "Apply mutations to a graph from a JSON string.\n\n"
                    "Args:\n"
                    "    graph_json: the source graph as JSON\n"
                    "    mutations_json: a mutation request as JSON, for example:\n"
                    "        {\"mutations\": [{\"AddNode\": {\"parent_alias\": \"root\", \"alias\": \"child\",\n"
                    "            \"name\": \"Child Node\", \"cardinality\": \"N\", \"datatype\": \"string\",\n"
                    "            \"ontology_class\": \"http://www.cidoc-crm.org/cidoc-crm/E41_Appellation\",\n"
                    "            \"parent_property\": \"http://www.cidoc-crm.org/cidoc-crm/P1_is_identified_by\",\n"
                    "            \"options\": {}}}],\n"
                    "         \"options\": {\"autocreate_card\": true, \"autocreate_widget\": true}}\n\n"
                    "Returns:\n"
                    "    The mutated graph as a JSON string.\n\n"
                    "Raises:\n"
                    "    ValueError: if a JSON text does not read or a mutation fails">();
PyMethodDef apply_mutations_create_def =
    module_function<apply_mutations_create, "apply_mutations_create", kApplyMutationsCreateParams,
                    "Apply mutations that may create a new graph.\n\n"
                    "Without graph_json the first mutation must be CreateGraph, which creates the graph from\n"
                    "scratch; the other mutations are then applied to it. With graph_json the first mutation\n"
                    "must not be CreateGraph, and every mutation is applied to that graph.\n\n"
                    "Returns:\n"
                    "    The resulting graph as a JSON string.\n\n"
                    "Raises:\n"
                    "    ValueError: if a JSON text does not read or a mutation fails">();
PyMethodDef apply_mutations_with_extensions_def =
    module_function<apply_mutations_with_extensions, "apply_mutations_with_extensions", kGraphMutationsParams,
                    "Apply mutations with extension support.\n\n"
                    "Extension mutations are found in the global extension mutation registry, where\n"
                    "register_extension_mutation() puts them. Arguments and result as for\n"
                    "apply_mutations_from_json().">();
PyMethodDef register_extension_mutation_def =
    module_function<register_extension_mutation, "register_extension_mutation", kRegisterExtensionMutationParams,
                    "Register a Python function as an extension mutation handler.\n\n"
                    "The handler is called with the graph JSON and the parameters JSON (two str) and must\n"
                    "return the whole mutated graph as a JSON string.\n\n"
                    "Args:\n"
                    "    name: the mutation's name, such as an extension package's prefix and the mutation's\n"
                    "        name: \"my_package.add_audit_fields\"\n"
                    "    handler: the callable\n"
                    "    conformance: \"AlwaysConformant\", \"BranchConformant\", \"ModelConformant\" or\n"
                    "        \"NonConformant\"\n\n"
                    "Example:\n"
                    "    def add_audit(graph_json, params_json):\n"
                    "        graph = json.loads(graph_json)\n"
                    "        params = json.loads(params_json)\n"
                    "        graph[\"description\"] = {\"en\": params[\"note\"]}\n"
                    "        return json.dumps(graph)\n\n"
                    "    register_extension_mutation(\"my_package.add_audit\", add_audit)">();
PyMethodDef has_extension_mutation_def =
    module_function<has_extension_mutation, "has_extension_mutation", kHasExtensionMutationParams,
                    "Check whether an extension mutation handler is registered under the name.\n\n"
                    "Returns:\n"
                    "    True if one is registered.">();
PyMethodDef list_extension_mutations_def =
    module_function<list_extension_mutations, "list_extension_mutations", kNoParams,
                    "List the names of all registered extension mutations.">();
PyMethodDef generate_uuid_v5_def =
    module_function<generate_uuid_v5, "generate_uuid_v5", kGenerateUuidV5Params,
                    "Generate a deterministic UUID version 5 from a group and a key, the same identifiers\n"
                    "the core generates.\n\n"
                    "Args:\n"
                    "    group_type: the group's type, for example \"graph\" or \"node\"\n"
                    "    key: the key within the group\n"
                    "    group_id: the group's id, or None\n\n"
                    "Returns:\n"
                    "    The UUID as a string.">();
PyMethodDef get_mutation_schema_def =
    module_function<get_mutation_schema, "get_mutation_schema", kNoParams,
                    "Get the schema of the mutation types as a documentation dict.\n\n"
                    "It describes the structure of each mutation type, for building forms or validating\n"
                    "mutation payloads.">();
PyMethodDef build_graph_from_instructions_def = module_function<
    build_graph_from_instructions, "build_graph_from_instructions", kBuildGraphFromInstructionsParams,
    "Build a graph from scratch from instructions in the CSV-friendly triple format\n"
    "(action, subject, object) with additional params.\n\n"
    "Branches referenced by graph id in add_subgraph instructions are looked up among the\n"
    "graphs registered with register_graph().\n\n"
    "Args:\n"
    "    instructions_json: the instructions and options as JSON, for example:\n"
    "        {\"instructions\": [\n"
    "            {\"action\": \"create_model\", \"subject\": \"person\", \"params\": {\"name\": \"Person\"}},\n"
    "            {\"action\": \"add_node\", \"subject\": \"person\", \"object\": \"name\",\n"
    "             \"params\": {\"datatype\": \"string\", \"cardinality\": \"n\"}}],\n"
    "         \"options\": {\"autocreate_card\": true, \"autocreate_widget\": true}}\n\n"
    "Returns:\n"
    "    The graph as a JSON string.">();
PyMethodDef build_graph_from_csv_def =
    module_function<build_graph_from_csv, "build_graph_from_csv", kBuildGraphFromCsvParams,
                    "Build or change a graph from CSV instructions.\n\n"
                    "The CSV has the columns action, subject, object and params.* (one column per parameter).\n"
                    "The first row must be create_model, create_branch or load_graph; load_graph with a graph\n"
                    "id as subject loads a registered graph and applies the following instructions to it.\n"
                    "Branches referenced in add_subgraph are looked up among the registered graphs.\n"
                    "Unrecognised actions are treated as extension mutations and dispatched to handlers\n"
                    "registered with register_extension_mutation().\n\n"
                    "Args:\n"
                    "    csv_text: the CSV text\n"
                    "    autocreate_card: create a card for each new nodegroup (default True)\n"
                    "    autocreate_widget: bind a default widget for each new node (default True)\n\n"
                    "Returns:\n"
                    "    The graph as a JSON string.">();

// The table stores pointers to the definitions above, which have static storage and outlive it. A
// new function needs its definition added here as well to reach the module.
const Entry kEntries[] = {
    {.function = &apply_mutations_from_json_def},
    {.function = &apply_mutations_create_def},
    {.function = &apply_mutations_with_extensions_def},
    {.function = &register_extension_mutation_def},
    {.function = &has_extension_mutation_def},
    {.function = &list_extension_mutations_def},
    {.function = &generate_uuid_v5_def},
    {.function = &get_mutation_schema_def},
    {.function = &build_graph_from_instructions_def},
    {.function = &build_graph_from_csv_def},
};

}  // namespace

std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::graph_mutator_py
