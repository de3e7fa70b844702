import sys


def test_import_and_reimport_give_same_module():
    import brintel

    first = brintel
    names = list(brintel.__all__)
    del sys.modules["brintel"]
    import brintel as again

    assert again is first
    assert isinstance(brintel.__all__, list)
    # The module body ran once: no name was added a second time.
    assert again.__all__ == names
    assert len(set(names)) == len(names)


def test_imports_where_the_loader_has_no_static_thread_local_room():
    # A process whose libraries took the loader's spare static TLS room
    # (here: none left over at all) still imports the module.
    import os
    import subprocess

    env = dict(os.environ, GLIBC_TUNABLES="glibc.rtld.optional_static_tls=0")
    done = subprocess.run(
        [sys.executable, "-c", "import brintel; brintel.tiles_to_json_tree"], env=env, capture_output=True, text=True
    )
    assert done.returncode == 0, done.stderr
