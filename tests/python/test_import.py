import sys


def test_import_and_reimport_give_same_module():
    import brintel

    first = brintel
    del sys.modules["brintel"]
    import brintel as again

    assert again is first
    assert isinstance(brintel.__all__, list)
