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
