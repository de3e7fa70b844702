"""The type stub declares every name of the module's table, and its result
records match what the module returns.

mypy's stubtest (run by tools/wheel.sh) checks each declaration against the
installed module; these tests name what a newly added function or class still
lacks in the stub, check the stub's records (TypedDicts) against real results
on the corpus, and check that mypy --strict finds mistakes in a user's code
through them.
"""

import ast
import glob
import json
import pathlib
import types
import typing
import warnings

import pytest

import brintel
from resource_model import GRAPH_ID, register

STUB = pathlib.Path(__file__).resolve().parents[2] / "python" / "brintel-stubs" / "__init__.pyi"


def read_stub():
    """The names the stub declares at top level, and its __all__ list."""
    declared, listed = set(), []
    for node in ast.parse(STUB.read_text(encoding="utf-8")).body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            declared.add(node.name)
        elif isinstance(node, ast.Assign) and [t.id for t in node.targets if isinstance(t, ast.Name)] == ["__all__"]:
            listed = [ast.literal_eval(e) for e in node.value.elts]
    return declared, listed


def test_stub_declares_and_lists_every_name_of_the_module_table(module_table):
    declared, listed = read_stub()
    undeclared = [name for name in module_table if name not in declared]
    assert not undeclared, f"declare these names of python/lib.cpp's kAll in {STUB}: {undeclared}"
    assert listed == module_table, (
        f"__all__ in {STUB} differs from python/lib.cpp's kAll: "
        f"missing {[n for n in module_table if n not in listed]}, "
        f"extra {[n for n in listed if n not in module_table]}"
    )


# Each list argument given a plain text, which the module refuses at run time,
# and given a list and a tuple, which it takes.
LIST_ARGUMENTS = [
    ('brintel.batch_trees_to_tiles("[]", "g", id_keys={})', 'Argument "id_keys"'),
    ('brintel.TreeToTilesIterator([], "g", id_keys={})', 'Argument "id_keys"'),
    ('brintel.get_needed_collections("{{}}", "{{}}", resolvable_datatypes={})', 'Argument "resolvable_datatypes"'),
    ('brintel.get_needed_collections("{{}}", "{{}}", config_keys={})', 'Argument "config_keys"'),
    (
        'brintel.resolve_labels("{{}}", "{{}}", brintel.NativeRdmCache(), resolvable_datatypes={})',
        'Argument "resolvable_datatypes"',
    ),
    ('brintel.resolve_labels("{{}}", "{{}}", brintel.NativeRdmCache(), config_keys={})', 'Argument "config_keys"'),
    ('brintel.TreeToTilesIterator({}, "g")', 'Argument 1 to "TreeToTilesIterator"'),
    ("brintel.batch_merge_resources({})", 'Argument 1 to "batch_merge_resources"'),
    ('brintel.NativePseudoValue("{{}}", child_node_ids={})', 'Argument "child_node_ids"'),
    ('wrapper.populate(False, {}, "root")', 'Argument 2 to "populate"'),
    ('brintel.NativeRdmCollection.from_labels("name", {})', 'Argument 2 to "from_labels"'),
]
# The lines before the calls in the checked program: `wrapper` is a wrapper
# (of a registered graph when the calls run).
PREAMBLE = ["import brintel", 'wrapper = brintel.NativeResourceInstanceWrapperCore("g")']


def mypy_errors(tmp_path, monkeypatch, program_text, *options):
    """mypy's errors on a program that imports the stub as `brintel`, by line."""
    mypy_api = pytest.importorskip("mypy.api")
    package = tmp_path / "brintel"
    package.mkdir(exist_ok=True)
    (package / "__init__.pyi").write_text(STUB.read_text(encoding="utf-8"), encoding="utf-8")
    program = tmp_path / "user.py"
    program.write_text(program_text, encoding="utf-8")
    monkeypatch.setenv("MYPYPATH", str(tmp_path))
    out, err, _ = mypy_api.run(
        ["--no-incremental", "--no-error-summary", "--cache-dir", str(tmp_path / "cache"), *options, str(program)]
    )
    assert not err
    errors = {}
    for line in out.splitlines():
        if ": error:" in line:
            errors.setdefault(int(line.split(":")[1]), []).append(line)
    return {number: "\n".join(lines) for number, lines in errors.items()}, out


def test_stub_types_list_arguments_as_the_module_takes_them(tmp_path, monkeypatch):
    pytest.importorskip("mypy.api")
    register()
    scope = {"brintel": brintel, "wrapper": brintel.NativeResourceInstanceWrapperCore(GRAPH_ID)}
    for call, _ in LIST_ARGUMENTS:
        with pytest.raises(TypeError, match="cannot be converted to 'Sequence'"):
            eval(call.format('"abc"'), scope)
    lines = list(PREAMBLE)
    for call, _ in LIST_ARGUMENTS:
        lines += [call.format('"abc"'), call.format('["abc"]'), call.format('("abc",)')]
    errors, out = mypy_errors(tmp_path, monkeypatch, "\n".join(lines) + "\n")
    for i, (_, argument) in enumerate(LIST_ARGUMENTS):
        text_line = len(PREAMBLE) + 1 + 3 * i
        assert argument in errors.pop(text_line, ""), out
    assert not errors, out


# A user's program that reads results through the stub's records; mypy
# --strict passes it as it is. Each planted mistake replaces one line (marked
# by its text) and must be reported on that line with the words given.
USER_PROGRAM = """\
import brintel

graph_id = brintel.register_graph("{}")
tiled = brintel.json_tree_to_tiles("{}", "id", graph_id)
for resource in tiled["business_data"]["resources"]:
    resource_id: str = resource["resourceinstance"]["resourceinstanceid"]
    for tile in resource.get("tiles", []):
        nodegroup: str = tile["nodegroup_id"]
batch = brintel.batch_trees_to_tiles("[]", graph_id, strict=False)
failed: int = batch["error_count"]
messages: list[str] = batch["errors"]
trees = brintel.batch_tiles_to_trees("[]", strict=False)
converted: bool = trees["success"]
for step in brintel.TreeToTilesIterator([], graph_id, strict=False):
    if step["resource"] is not None:
        model: str = step["resource"]["resourceinstance"]["graph_id"]
for alias, node in brintel.get_graph_schema(graph_id).items():
    datatype: str = node["datatype"]
merged = brintel.merge_resources("[]")
warned: list[str] = merged["warnings"]
wrapper = brintel.NativeResourceInstanceWrapperCore(graph_id)
wrapper.set_permitted_nodegroups({"ng": True})
rules = brintel.PyResourceModelWrapper(graph_id)
rules.set_permitted_nodegroups({"a": True, "b": {"path": ".data.x", "allowed": ["y"]}})
"""

PLANTED_MISTAKES = [
    # a misspelt result key
    (
        'failed: int = batch["error_count"]',
        'failed: int = batch["error_cuont"]',
        '"_BatchTreesToTilesResult" has no key "error_cuont"',
    ),
    ('converted: bool = trees["success"]', 'converted: bool = trees["sucess"]', 'has no key "sucess"'),
    ('    datatype: str = node["datatype"]', '    datatype: str = node["data_type"]', 'has no key "data_type"'),
    # a permission that is not a bool
    (
        'wrapper.set_permitted_nodegroups({"ng": True})',
        'wrapper.set_permitted_nodegroups({"ng": "yes"})',
        'expected "str": "bool"',
    ),
    (
        'rules.set_permitted_nodegroups({"a": True, "b": {"path": ".data.x", "allowed": ["y"]}})',
        'rules.set_permitted_nodegroups({"a": 1})',
        'expected "str": "bool"',
    ),
    # a result used as the wrong type
    (
        'messages: list[str] = batch["errors"]',
        'messages: str = batch["errors"]',
        'expression has type "list[str]", variable has type "str"',
    ),
    (
        'warned: list[str] = merged["warnings"]',
        'warned = merged["warnings"].upper()',
        '"list[str]" has no attribute "upper"',
    ),
    (
        '        nodegroup: str = tile["nodegroup_id"]',
        '        nodegroup: int = tile["sortorder"] + tile["tileid"]',
        "Unsupported operand types",
    ),
]


def test_mypy_strict_passes_a_correct_user_program(tmp_path, monkeypatch):
    errors, out = mypy_errors(tmp_path, monkeypatch, USER_PROGRAM, "--strict")
    assert not errors, out


def test_mypy_strict_reports_each_planted_mistake_on_its_line(tmp_path, monkeypatch):
    lines = USER_PROGRAM.splitlines()
    for right, _, _ in PLANTED_MISTAKES:
        assert lines.count(right) == 1, right
    for right, wrong, _ in PLANTED_MISTAKES:
        lines[lines.index(right)] = wrong
    errors, out = mypy_errors(tmp_path, monkeypatch, "\n".join(lines) + "\n", "--strict")
    for _, wrong, words in PLANTED_MISTAKES:
        number = lines.index(wrong) + 1
        assert words in errors.pop(number, ""), f"line {number} ({wrong}):\n{out}"
    assert not errors, out


# ---- the records against real results ----


def stub_namespace():
    """The stub executed as Python (annotations left unevaluated), for its
    TypedDicts."""
    namespace = {"__name__": "brintel_stub"}
    exec(
        compile("from __future__ import annotations\n" + STUB.read_text(encoding="utf-8"), str(STUB), "exec"), namespace
    )
    return namespace


def shape_errors(value, annotation, namespace, where="result"):
    """Where `value` departs from the type `annotation` (TypedDicts checked
    key by key: a required key missing, or a key the record lacks, is an
    error)."""
    origin, args = typing.get_origin(annotation), typing.get_args(annotation)
    if annotation is typing.Any:
        return []
    if annotation is None or annotation is type(None):
        return [] if value is None else [f"{where}: {value!r} is not None"]
    if origin in (typing.Union, types.UnionType):
        options = [shape_errors(value, a, namespace, where) for a in args]
        return [] if any(not o for o in options) else min(options, key=len)
    if origin is typing.Literal:
        return [] if value in args else [f"{where}: {value!r} not in {args}"]
    if typing.is_typeddict(annotation):
        if not isinstance(value, dict):
            return [f"{where}: {type(value).__name__} for {annotation.__name__}"]
        hints = typing.get_type_hints(annotation, globalns=namespace, include_extras=True)
        errors = [f"{where}: key {k!r} not in {annotation.__name__}" for k in value if k not in hints]
        for key, hint in hints.items():
            optional = typing.get_origin(hint) is typing.NotRequired or not annotation.__total__
            if typing.get_origin(hint) in (typing.NotRequired, typing.Required):
                hint = typing.get_args(hint)[0]
            if key in value:
                errors += shape_errors(value[key], hint, namespace, f"{where}[{key!r}]")
            elif not optional:
                errors.append(f"{where}: key {key!r} of {annotation.__name__} missing")
        return errors
    if origin is dict:
        if not isinstance(value, dict):
            return [f"{where}: {type(value).__name__} for a dict"]
        return [
            e
            for k, v in value.items()
            for e in shape_errors(k, args[0], namespace, f"{where} key")
            + shape_errors(v, args[1], namespace, f"{where}[{k!r}]")
        ]
    if origin is list:
        if not isinstance(value, list):
            return [f"{where}: {type(value).__name__} for a list"]
        return [e for i, v in enumerate(value) for e in shape_errors(v, args[0], namespace, f"{where}[{i}]")]
    if isinstance(annotation, type):
        return [] if isinstance(value, annotation) else [f"{where}: {type(value).__name__} for {annotation.__name__}"]
    raise AssertionError(f"no check for {annotation!r}")


def result_type(namespace, function, method=None):
    target = namespace[function]
    if method:
        target = getattr(target, method)
    return typing.get_type_hints(target, globalns=namespace)["return"]


def test_stub_records_match_the_results_on_the_corpus(corpus):
    """Every result of the afs demo package's conversions, merges and registry
    calls is of the type the stub gives it."""
    ns = stub_namespace()
    arches = corpus / "arches"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for graph in sorted(glob.glob(str(arches / "graph" / "arches-for-science__*.json"))):
            brintel.register_graph(pathlib.Path(graph).read_text(encoding="utf-8"))

    def check(value, function, method=None):
        errors = shape_errors(
            value, result_type(ns, function, method), ns, f"{function}{'.' + method if method else ''}"
        )
        assert not errors, errors[:5]

    for export in sorted((arches / "business").glob("afs-demo-pkg__*.json")):
        resources = json.loads(export.read_text(encoding="utf-8"))["business_data"]["resources"]
        graph_id = resources[0]["resourceinstance"]["graph_id"]
        text = json.dumps(resources)
        trees = brintel.batch_tiles_to_trees(text, strict=False)
        check(trees, "batch_tiles_to_trees")
        check(
            brintel.batch_tiles_to_trees(
                json.dumps(
                    resources
                    + [{"resourceinstance": {"graph_id": "not-registered", "resourceinstanceid": "x"}, "tiles": []}]
                ),
                strict=False,
            ),
            "batch_tiles_to_trees",
        )
        tree_texts = [json.dumps(tree) for tree in trees["results"]]
        check(
            brintel.batch_trees_to_tiles(
                "[" + ",".join(tree_texts) + ', {"bad": 1}]', graph_id, strict=False, scopes='{"scope": 1}'
            ),
            "batch_trees_to_tiles",
        )
        tree = trees["results"][0]
        check(
            brintel.json_tree_to_tiles(tree_texts[0], tree["resourceinstanceid"], graph_id, strict=False),
            "json_tree_to_tiles",
        )
        for step in brintel.TreeToTilesIterator(tree_texts + ["[]"], graph_id, strict=False):
            check(step, "TreeToTilesIterator", "__next__")
        check(brintel.merge_resources(json.dumps(resources[:1] * 2)), "merge_resources")
        check(brintel.batch_merge_resources([text], recompute_descriptors=True, strict=False), "batch_merge_resources")
        check(brintel.get_graph_schema(graph_id), "get_graph_schema")
        registry = brintel.ResourceRegistry()
        registry.merge_from_resources(json.dumps(resources[1:]), store_full=True)
        check(registry.populate_caches(text, graph_id), "ResourceRegistry", "populate_caches")
        for resource in resources:
            resource_id = resource["resourceinstance"]["resourceinstanceid"]
            check(registry.get_summary(resource_id), "ResourceRegistry", "get_summary")
            check(registry.get_full(resource_id), "ResourceRegistry", "get_full")
        check(registry.get_all_full(), "ResourceRegistry", "get_all_full")
