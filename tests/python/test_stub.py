"""The type stub declares every name of the module's __all__.

mypy's stubtest (run by tools/wheel.sh) checks each declaration against the
installed module; this test names what a newly added function or class still
lacks in the stub, in the plain test run.
"""

import ast
import pathlib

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


def test_stub_declares_and_lists_every_name_of_all():
    declared, listed = read_stub()
    undeclared = [name for name in brintel.__all__ if name not in declared]
    assert not undeclared, f"declare these names of brintel.__all__ in {STUB}: {undeclared}"
    assert listed == brintel.__all__, (
        f"__all__ in {STUB} differs from the module's: "
        f"missing {[n for n in brintel.__all__ if n not in listed]}, "
        f"extra {[n for n in listed if n not in brintel.__all__]}"
    )


# Each list argument given a plain text, which the module refuses at run time,
# and given a list and a tuple, which it takes.
LIST_ARGUMENTS = [
    ('brintel.batch_trees_to_tiles("[]", "g", id_keys={})', 'Argument "id_keys"'),
    ('brintel.TreeToTilesIterator([], "g", id_keys={})', 'Argument "id_keys"'),
    ('brintel.get_needed_collections("{{}}", "{{}}", resolvable_datatypes={})', 'Argument "resolvable_datatypes"'),
    ('brintel.get_needed_collections("{{}}", "{{}}", config_keys={})', 'Argument "config_keys"'),
    ('brintel.resolve_labels("{{}}", "{{}}", brintel.NativeRdmCache(), resolvable_datatypes={})',
     'Argument "resolvable_datatypes"'),
    ('brintel.resolve_labels("{{}}", "{{}}", brintel.NativeRdmCache(), config_keys={})', 'Argument "config_keys"'),
    ('brintel.TreeToTilesIterator({}, "g")', 'Argument 1 to "TreeToTilesIterator"'),
    ('brintel.batch_merge_resources({})', 'Argument 1 to "batch_merge_resources"'),
    ('brintel.NativePseudoValue("{{}}", child_node_ids={})', 'Argument "child_node_ids"'),
    ('wrapper.populate(False, {}, "root")', 'Argument 2 to "populate"'),
    ('brintel.NativeRdmCollection.from_labels("name", {})', 'Argument 2 to "from_labels"'),
]
# The lines before the calls in the checked program: `wrapper` is a wrapper
# (of a registered graph when the calls run).
PREAMBLE = ["import brintel", 'wrapper = brintel.NativeResourceInstanceWrapperCore("g")']


def test_stub_types_list_arguments_as_the_module_takes_them(tmp_path, monkeypatch):
    mypy_api = pytest.importorskip("mypy.api")
    register()
    scope = {"brintel": brintel, "wrapper": brintel.NativeResourceInstanceWrapperCore(GRAPH_ID)}
    for call, _ in LIST_ARGUMENTS:
        with pytest.raises(TypeError, match="cannot be converted to 'Sequence'"):
            eval(call.format('"abc"'), scope)
    package = tmp_path / "brintel"
    package.mkdir()
    (package / "__init__.pyi").write_text(STUB.read_text(encoding="utf-8"), encoding="utf-8")
    lines = list(PREAMBLE)
    for call, _ in LIST_ARGUMENTS:
        lines += [call.format('"abc"'), call.format('["abc"]'), call.format('("abc",)')]
    program = tmp_path / "calls.py"
    program.write_text("\n".join(lines) + "\n", encoding="utf-8")
    monkeypatch.setenv("MYPYPATH", str(tmp_path))
    out, err, _ = mypy_api.run(["--no-incremental", "--no-error-summary", "--cache-dir", str(tmp_path / "cache"),
                                str(program)])
    assert not err
    errors = {int(line.split(":")[1]): line for line in out.splitlines() if ": error:" in line}
    for i, (_, argument) in enumerate(LIST_ARGUMENTS):
        text_line = len(PREAMBLE) + 1 + 3 * i
        assert argument in errors.pop(text_line, ""), out
    assert not errors, out
