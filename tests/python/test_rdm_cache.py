"""The reference-data cache class, the global cache and its module functions."""

import asyncio
import inspect
import json

import pytest

import brintel
from brintel import NativeRdmCache, NativeRdmCollection, NativeRdmConcept
from conftest import value_id

NS = "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"
BASE = "http://ex.org/"
SCHEME = "11111111-1111-4111-8111-111111111111"
TOP = "22222222-2222-4222-8222-222222222222"
CHILD = "33333333-3333-4333-8333-333333333333"
COLL = "44444444-4444-4444-8444-444444444444"

SKOS = f"""<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
         xmlns:skos="http://www.w3.org/2004/02/skos/core#" xmlns:dcterms="http://purl.org/dc/terms/">
  <skos:ConceptScheme rdf:about="{SCHEME}"><dcterms:title xml:lang="en">Materials</dcterms:title></skos:ConceptScheme>
  <skos:Concept rdf:about="{TOP}">
    <skos:inScheme rdf:resource="{SCHEME}"/>
    <skos:prefLabel xml:lang="en">Stone</skos:prefLabel>
    <skos:altLabel xml:lang="en">Rock</skos:altLabel>
    <skos:scopeNote xml:lang="en">Hard</skos:scopeNote>
    <skos:narrower rdf:resource="{CHILD}"/>
  </skos:Concept>
  <skos:Concept rdf:about="{CHILD}"><skos:prefLabel xml:lang="en">Granite</skos:prefLabel></skos:Concept>
  <skos:Collection rdf:about="{COLL}">
    <skos:prefLabel xml:lang="de">{{"id": "v1", "value": "Auswahl"}}</skos:prefLabel>
    <skos:member rdf:resource="{CHILD}"/>
  </skos:Collection>
</rdf:RDF>"""


@pytest.fixture(autouse=True)
def clean_state():
    brintel.set_rdm_namespace(NS)
    brintel.clear_global_rdm_cache()
    yield
    brintel.clear_global_rdm_cache()
    brintel.clear_rdm_namespace()


def colours(node_type=None):
    return NativeRdmCollection.from_labels("Colours", ["Red", "Green"], node_type=node_type)


def filled_cache(loader=None):
    cache = NativeRdmCache(loader)
    cache.add_collection(colours())
    return cache


# ---------------------------------------------------------------------------
# NativeRdmCache


def test_construction_loader_and_len():
    for cache in (NativeRdmCache(), NativeRdmCache(None), NativeRdmCache(loader=None)):
        assert cache.loader is None and len(cache) == 0
    marker = object()
    cache = NativeRdmCache(marker)
    assert cache.loader is marker
    cache.loader = None
    assert cache.loader is None
    cache.loader = len
    assert cache.loader is len
    with pytest.raises(AttributeError) as e:
        del cache.loader
    assert e.value.args == ("can't delete attribute",)
    assert cache.loader is len
    with pytest.raises(TypeError):
        NativeRdmCache(1, 2)


def test_fetch_if_missing():
    calls = []

    async def load(collection_id):
        calls.append(collection_id)
        return colours()

    cache = filled_cache(load)
    assert cache.fetch_if_missing(colours().id) is None
    coroutine = cache.fetch_if_missing("missing")
    assert inspect.iscoroutine(coroutine)
    assert len(cache) == 1 and calls == []
    assert asyncio.run(coroutine).id == colours().id
    assert calls == ["missing"]

    assert NativeRdmCache().fetch_if_missing("missing") is None
    with pytest.raises(TypeError):
        NativeRdmCache(5).fetch_if_missing("missing")

    def failing(collection_id):
        raise LookupError(collection_id)

    with pytest.raises(LookupError):
        NativeRdmCache(failing).fetch_if_missing("x")

    # A loader that changes the cache it was called from meets the borrow.
    reentrant = NativeRdmCache()
    reentrant.loader = lambda collection_id: reentrant.add_collection(colours())
    with pytest.raises(RuntimeError) as e:
        reentrant.fetch_if_missing("x")
    assert e.value.args == ("Already borrowed",)
    assert len(reentrant) == 0


def test_collections_are_copied_in_and_out():
    source = colours("Collection")
    cache = NativeRdmCache()
    cache.add_collection(source)
    source.add_from_label("Blue")
    got = cache.get_collection(source.id)
    assert len(got) == 2 and got.node_type == "ConceptScheme" and got.name == "Colours"
    again = cache.get_collection(source.id)
    assert got is not again
    got.add_from_label("Violet")
    assert len(cache.get_collection(source.id)) == 2
    cache.add_collection(source)
    assert len(cache) == 1 and len(cache.get_collection(source.id)) == 3
    assert cache.get_collection("missing") is None
    with pytest.raises(TypeError):
        cache.add_collection(NativeRdmConcept("c", {"en": "x"}))


def test_add_collection_from_json():
    cache = NativeRdmCache()
    cache.add_collection_from_json("k", '[{"id": "c1", "prefLabel": {"en": "Stone"}}]')
    assert cache.get_collection_ids() == ["k"]
    assert cache.lookup_value("k", value_id("c1", "Stone", "en"))["conceptId"] == "c1"
    with pytest.raises(ValueError) as e:
        cache.add_collection_from_json("k", "{}")
    assert e.value.args[0].startswith("Failed to parse concepts JSON: ")
    assert cache.validate_concept("k", "c1")


def test_lookups():
    cache = NativeRdmCache()
    cache.add_collection_from_json(
        "k",
        json.dumps(
            [
                {"id": "p", "prefLabel": {"en": "Stone"}, "altLabels": {"en": ["Rock"]}},
                {"id": "c", "prefLabel": {"en": "Granite"}, "broader": ["p"]},
                {"id": "d", "prefLabel": {"en": "Rock"}},
            ]
        ),
    )
    vid = value_id("c", "Granite", "en")
    assert cache.has_collection("k") and not cache.has_collection("x")
    assert cache.lookup_concept("k", "c").id == "c"
    assert cache.get_parent_id("k", "c") == "p"
    assert cache.get_parent_id("k", "p") is None
    value = cache.lookup_value("k", vid)
    assert list(value) == ["id", "value", "conceptId", "language"]
    assert value == {"id": vid, "value": "Granite", "conceptId": "c", "language": "en"}
    assert cache.get_concept_id_for_value("k", vid) == "c"
    assert cache.validate_value("k", vid) and not cache.validate_value("x", vid)
    assert cache.validate_concept("k", "p") and not cache.validate_concept("k", "zz")
    assert cache.lookup_by_label("k", "  GRANITE ").id == "c"
    assert cache.lookup_by_label("k", "rock") is None  # ambiguous
    assert sorted(c.id for c in cache.lookup_all_by_label("k", "rock")) == ["d", "p"]
    assert [(k, c.id) for k, c in cache.search_all("gr")] == [("k", "c")]
    assert sorted(c.id for _, c in cache.search_all("")) == ["c", "d", "p"]
    assert cache.search_all("gr", language="de") == []
    for method, args in [
        (cache.lookup_concept, ("x", "c")),
        (cache.get_parent_id, ("x", "c")),
        (cache.lookup_value, ("x", vid)),
        (cache.get_concept_id_for_value, ("x", vid)),
        (cache.lookup_by_label, ("x", "Stone")),
    ]:
        assert method(*args) is None
    assert cache.lookup_all_by_label("x", "Stone") == []


def test_lookups_take_their_arguments_by_keyword_too():
    cache = filled_cache()
    collection = colours()
    red = collection.find_by_label("Red").id
    assert cache.lookup_concept(concept_id=red, collection_id=collection.id).id == red
    assert cache.validate_concept(collection.id, concept_id=red)
    assert [c.id for c in cache.lookup_all_by_label(label="red", collection_id=collection.id)] == [red]
    assert collection.get_concept(concept_id=red).id == red
    assert collection.has_concept(concept_id="zz") is False
    assert collection.find_by_label(label="RED").id == red


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda c, k: c.lookup_concept("x"),
            "NativeRdmCache.lookup_concept() missing 1 required positional argument: 'concept_id'",
        ),
        (lambda c, k: c.validate_value("x", 1), "argument 'value_id': 'int' object cannot be converted to 'str'"),
        (
            lambda c, k: c.lookup_all_by_label(None, "Red"),
            "argument 'collection_id': 'NoneType' object cannot be converted to 'str'",
        ),
        (
            lambda c, k: c.get_parent_id(collection_id="x", concept="y"),
            "NativeRdmCache.get_parent_id() got an unexpected keyword argument 'concept'",
        ),
        (
            lambda c, k: c.has_collection("x", "y"),
            "NativeRdmCache.has_collection() takes 1 positional arguments but 2 were given",
        ),
        (
            lambda c, k: k.find_all_by_label(),
            "NativeRdmCollection.find_all_by_label() missing 1 required positional argument: 'label'",
        ),
        (lambda c, k: k.has_value(value_id=2), "argument 'value_id': 'int' object cannot be converted to 'str'"),
        (lambda c, k: k.get_value_by_id(b"v"), "argument 'value_id': 'bytes' object cannot be converted to 'str'"),
    ],
)
def test_lookup_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call(filled_cache(), colours())
    assert info.value.args == (message,)


def test_clear_and_clear_collection_keep_the_loader():
    cache = filled_cache(len)
    assert cache.clear_collection("missing") is None
    cache.clear_collection(colours().id)
    assert len(cache) == 0
    cache.add_collection(colours())
    cache.clear()
    assert len(cache) == 0 and cache.loader is len


def test_add_from_skos_xml():
    cache = NativeRdmCache()
    ids = cache.add_from_skos_xml(SKOS, BASE)
    assert ids == [SCHEME, COLL]
    scheme = cache.get_collection(SCHEME)
    assert scheme.name == "Materials"
    assert cache.get_parent_id(SCHEME, CHILD) == TOP
    top = cache.lookup_concept(SCHEME, TOP)
    assert top.narrower == [CHILD] and top.alt_labels == {}
    # The collection has no English label: it is named by its id.
    assert cache.get_collection(COLL).name == COLL
    assert cache.lookup_value(COLL, value_id(CHILD, "Granite", "en"))["value"] == "Granite"
    with pytest.raises(ValueError) as e:
        cache.add_from_skos_xml("<rdf:RDF", BASE)
    assert e.value.args[0].startswith("Failed to parse SKOS XML: RDF/XML parse error: ")
    assert cache.get_collection_ids() == [SCHEME, COLL]


def test_arches_thesaurus_labels_are_found(corpus):
    xml = (corpus / "arches" / "skos" / "arches__tests__fixtures__jsonld_base__rdm__5126-thesaurus.xml").read_text(
        encoding="utf-8"
    )
    cache = NativeRdmCache()
    (scheme_id,) = cache.add_from_skos_xml(xml, "http://localhost:8000/")
    assert cache.get_collection(scheme_id).name == "Test Thesaurus"
    found = cache.lookup_by_label(scheme_id, "cave paintings")
    assert found.id == "f7d88cd2-28c7-4736-a354-7c301affd723"
    assert found.pref_label["de"] == "Höhlenmalerei"


# ---------------------------------------------------------------------------
# Global cache


def test_global_cache_is_a_copy_both_ways():
    assert brintel.get_global_rdm_cache() is None and not brintel.has_global_rdm_cache()
    loader = object()
    cache = filled_cache(loader)
    assert brintel.set_global_rdm_cache(cache) is None
    cache.add_collection(NativeRdmCollection("other"))
    first, second = brintel.get_global_rdm_cache(), brintel.get_global_rdm_cache()
    assert first is not second
    assert first.get_collection_ids() == [colours().id]
    assert first.loader is loader and second.loader is loader
    first.add_collection(NativeRdmCollection("third"))
    assert second.get_collection_ids() == [colours().id]
    assert brintel.get_global_rdm_cache().get_collection_ids() == [colours().id]
    assert brintel.has_global_rdm_cache()
    brintel.clear_global_rdm_cache()
    assert brintel.get_global_rdm_cache() is None and not brintel.has_global_rdm_cache()
    assert first.loader is loader  # a snapshot outlives the global value


def test_add_collection_to_global_cache():
    brintel.add_collection_to_global_cache(colours("Collection"))
    cache = brintel.get_global_rdm_cache()
    assert cache.loader is None
    assert cache.get_collection(colours().id).node_type == "ConceptScheme"
    bigger = colours()
    bigger.add_from_label("Blue")
    brintel.add_collection_to_global_cache(bigger)
    cache = brintel.get_global_rdm_cache()
    assert len(cache) == 1 and len(cache.get_collection(bigger.id)) == 3
    with pytest.raises(TypeError):
        brintel.add_collection_to_global_cache(NativeRdmCache())
    with pytest.raises(TypeError):
        brintel.set_global_rdm_cache(colours())


def test_global_cache_changes_reach_neither_its_source_nor_taken_copies():
    source = filled_cache()
    brintel.set_global_rdm_cache(source)
    taken = brintel.get_global_rdm_cache()
    brintel.add_collection_to_global_cache(NativeRdmCollection("other"))
    brintel.add_collection_to_global_cache(NativeRdmCollection("third"))
    assert source.get_collection_ids() == [colours().id]
    assert taken.get_collection_ids() == [colours().id]
    assert brintel.get_global_rdm_cache().get_collection_ids() == [colours().id, "other", "third"]
    brintel.clear_global_rdm_cache()
    assert source.get_collection_ids() == [colours().id]


def test_add_from_skos_xml_to_global_cache():
    with pytest.raises(ValueError) as e:
        brintel.add_from_skos_xml_to_global_cache("not xml", BASE)
    assert e.value.args[0].startswith("Failed to parse SKOS XML: ")
    assert not brintel.has_global_rdm_cache()
    assert brintel.add_from_skos_xml_to_global_cache(SKOS, BASE) == [SCHEME, COLL]
    assert brintel.get_global_rdm_cache().get_collection_ids() == [SCHEME, COLL]


def test_replaced_loader_may_use_the_global_cache_when_released():
    # Releasing the replaced loader runs its finaliser, which reads the global
    # cache: the table's lock is no longer held then.
    seen = []

    class Loader:
        def __del__(self):
            seen.append(brintel.has_global_rdm_cache())

    brintel.set_global_rdm_cache(NativeRdmCache(Loader()))
    brintel.set_global_rdm_cache(NativeRdmCache())
    assert seen == [True]
    brintel.set_global_rdm_cache(NativeRdmCache(Loader()))
    brintel.clear_global_rdm_cache()
    assert seen == [True, False]


@pytest.mark.parametrize(
    "text, valid",
    [
        ("550e8400-e29b-41d4-a716-446655440000", True),
        ("550E8400-E29B-41D4-A716-446655440000", True),
        ("550e8400e29b41d4a716446655440000", True),
        ("{550e8400-e29b-41d4-a716-446655440000}", True),
        ("urn:uuid:550e8400-e29b-41d4-a716-446655440000", True),
        ("", False),
        ("550e8400e29b41d4a71644665544000", False),
        ("550e8400-e29b41d4-a716-446655440000-", False),
        ("550e840-0e29b-41d4-a716-446655440000", False),
    ],
)
def test_is_valid_uuid(text, valid):
    assert brintel.is_valid_uuid(text) is valid
