"""The type stub declares every name of the module's __all__.

mypy's stubtest (run by tools/wheel.sh) checks each declaration against the
installed module; this test names what a newly added function or class still
lacks in the stub, in the plain test run.
"""

import ast
import pathlib

import brintel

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
