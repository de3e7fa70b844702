"""The C interface's release functions: exported from the module beside its
init entry and nothing else, found with dlsym as an extension package finds
them."""

import ctypes
import ctypes.util
import shutil
import subprocess

import pytest

import brintel

RELEASE_FUNCTIONS = [
    "brintel_free_coerce_result",
    "brintel_free_render_display_result",
    "brintel_free_resolve_markers_result",
    "brintel_free_mutation_result",
    "brintel_free_mutation_output",
]


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
def test_module_exports_only_its_entry_and_the_release_functions():
    out = subprocess.run(
        ["nm", "-D", "--defined-only", brintel.__file__], check=True, capture_output=True, text=True
    ).stdout
    names = sorted(line.split()[-1] for line in out.splitlines() if line.strip())
    assert names == sorted(["PyInit_brintel"] + RELEASE_FUNCTIONS)


class MutationResult(ctypes.Structure):
    _fields_ = [("success", ctypes.c_bool), ("error_ptr", ctypes.c_void_p), ("error_len", ctypes.c_size_t)]


class CoerceResult(ctypes.Structure):
    _fields_ = [
        (name, t)
        for pair in (("json", 0), ("resolved", 0), ("error", 0))
        for name, t in ((pair[0] + "_ptr", ctypes.c_void_p), (pair[0] + "_len", ctypes.c_size_t))
    ]


def test_release_functions_are_found_with_dlsym_and_free_malloc_buffers():
    module = ctypes.CDLL(brintel.__file__)
    for name in RELEASE_FUNCTIONS:
        assert getattr(module, name) is not None

    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]

    free_output = module.brintel_free_mutation_output
    free_output.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    free_output.restype = None
    free_output(libc.malloc(16), 16)
    free_output(None, 0)

    free_mutation = module.brintel_free_mutation_result
    free_mutation.argtypes = [MutationResult]
    free_mutation.restype = None
    free_mutation(MutationResult(False, libc.malloc(5), 5))
    free_mutation(MutationResult(True, None, 0))

    free_coerce = module.brintel_free_coerce_result
    free_coerce.argtypes = [CoerceResult]
    free_coerce.restype = None
    shared = libc.malloc(3)
    free_coerce(CoerceResult(shared, 3, shared, 3, None, 0))
