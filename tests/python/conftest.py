"""Where the tests find the real Arches data, and the value-id oracle.

The corpus folder is named by the environment variable BRINTEL_CORPUS, else
`../shared/corpus` beside the repository. Tests reach it only through the
`corpus` fixture (or `corpus_graph` and `corpus_skos`, parametrized over the
graph exports and the SKOS files): when the folder is missing they are skipped
with the missing path in the message, or fail instead when
BRINTEL_REQUIRE_CORPUS=1 (as in CI).
"""

import os
import pathlib
import re
import uuid

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent


# The tests' oracle for derived value ids, computed with Python's own uuid
# module: the version-5 UUID of "{owner}/prefLabel/{text}/{lang}" under the
# version-5 UUID of "value" in the URL namespace. Test modules import it.
VALUE_NS = uuid.uuid5(uuid.NAMESPACE_URL, "value")


def value_id(owner, text, lang):
    return str(uuid.uuid5(VALUE_NS, f"{owner}/prefLabel/{text}/{lang}"))


# The module's one ordered table of its names (`kAll` in python/lib.cpp): the
# module adds exactly these, in this order, and the stub lists them.
LIB_CPP = ROOT / "python" / "lib.cpp"


@pytest.fixture(scope="session")
def module_table():
    """The names of `kAll` in python/lib.cpp, in their order."""
    text = LIB_CPP.read_text(encoding="utf-8")
    table = re.search(r"\bkAll\[\]\s*=\s*\{(.*?)\};", text, re.S)
    assert table, f"no `kAll[] = {{...}};` table in {LIB_CPP}"
    body = re.sub(r"//[^\n]*", "", table.group(1))
    return re.findall(r'"([^"\\]*)"', body)


def corpus_root():
    env = os.environ.get("BRINTEL_CORPUS")
    return pathlib.Path(env) if env else ROOT.parent / "shared" / "corpus"


def corpus_required():
    return os.environ.get("BRINTEL_REQUIRE_CORPUS") == "1"


@pytest.fixture(scope="session")
def corpus():
    """The corpus folder (a pathlib.Path); skips or fails when it is missing."""
    root = corpus_root()
    if not root.is_dir():
        if corpus_required():
            pytest.fail(
                f"corpus not found at {root} (BRINTEL_REQUIRE_CORPUS=1; set BRINTEL_CORPUS to the corpus folder)"
            )
        pytest.skip(f"corpus not found at {root} (set BRINTEL_CORPUS to the corpus folder)")
    return root


@pytest.fixture
def corpus_skos(request, corpus):
    """One SKOS RDF/XML file of the corpus (a pathlib.Path), one test per file."""
    return corpus / "arches" / "skos" / request.param


@pytest.fixture
def corpus_graph(request, corpus):
    """One graph export of the corpus (a pathlib.Path), one test per file."""
    return corpus / "arches" / "graph" / request.param


def pytest_generate_tests(metafunc):
    # Listed at collection time; with no corpus there is one case, which the
    # `corpus` fixture skips or fails.
    for fixture, folder, pattern in (("corpus_graph", "graph", "*.json"), ("corpus_skos", "skos", "*.xml")):
        if fixture in metafunc.fixturenames:
            folder_path = corpus_root() / "arches" / folder
            names = sorted(p.name for p in folder_path.glob(pattern)) if folder_path.is_dir() else []
            metafunc.parametrize(fixture, names or ["no-corpus"], indirect=True)
