"""The C test package of the extension handler tests (ext/test_handlers.c,
built once per test module) and the graph whose nodes it handles, shared by
the handler tests and the batch conversions' tests of handlers on workers."""

import ctypes
import json
import pathlib
import shutil
import subprocess

import pytest

import brintel
from conversion_model import graph_json

HERE = pathlib.Path(__file__).resolve().parent
HEADER_DIR = HERE.parent.parent / "extension_api"
HANDLER_GRAPH = "6f1c2d3e-0000-4000-8000-0000000000b2"


@pytest.fixture(scope="module")
def ext(tmp_path_factory):
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        pytest.skip("needs a C compiler to build the test extension")
    lib = tmp_path_factory.mktemp("ext") / "test_handlers.so"
    subprocess.run(
        [
            cc,
            "-shared",
            "-fPIC",
            "-O1",
            "-std=c11",
            "-I",
            str(HEADER_DIR),
            "-o",
            str(lib),
            str(HERE / "ext" / "test_handlers.c"),
        ],
        check=True,
    )
    module = ctypes.CDLL(str(lib))
    module.test_info.restype = ctypes.c_void_p
    module.test_info.argtypes = [ctypes.c_char_p]
    module.test_mutation_info.restype = ctypes.c_void_p
    module.test_made.restype = ctypes.c_long
    module.test_released.restype = ctypes.c_long
    module.test_coerce_calls.restype = ctypes.c_long
    module.test_last_second_text.restype = ctypes.c_char_p
    release = ctypes.CDLL(brintel.__file__).brintel_free_coerce_result
    module.test_set_module_release.argtypes = [ctypes.c_void_p]
    module.test_set_module_release(ctypes.cast(release, ctypes.c_void_p))
    return module


def new_capsule(pointer, name):
    new = ctypes.pythonapi.PyCapsule_New
    new.restype = ctypes.py_object
    new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
    return new(pointer, name, None)


def capsule(ext, which):
    return new_capsule(ext.test_info(which.encode()), b"brintel.TypeHandlerInfo")


@pytest.fixture(scope="module")
def registered(ext):
    for which in ("full", "coerce", "module"):
        brintel.register_type_handler(capsule(ext, which))
    return ext


@pytest.fixture
def balanced(registered):
    """Every result record made during the test is released exactly once."""
    registered.test_reset()
    yield registered
    assert registered.test_made() == registered.test_released()


def handler_graph():
    graph = json.loads(graph_json(graph_id=HANDLER_GRAPH, name_datatype="test-full"))
    for n in graph["nodes"]:
        if n["alias"] == "name_text":
            n["config"] = {"rdmCollection": "coll-handled"}
        if n["alias"] == "part_label":
            n["datatype"] = "test-coerce"
    return json.dumps(graph)
