"""A collection's exports: SKOS RDF/XML and the simplified collection JSON."""

import json

import pytest

import brintel
from brintel import NativeRdmCollection, NativeRdmConcept
from conftest import value_id

NS = "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"
BASE = "http://ex.org/rdm/"


@pytest.fixture(autouse=True)
def namespace():
    brintel.set_rdm_namespace(NS)
    yield
    brintel.clear_rdm_namespace()


def animals(node_type=None):
    c = NativeRdmCollection.from_nested_labels(
        "Animals", {"Animals": {"Dogs": None, "Cats": None}}, node_type=node_type
    )
    ids = {concept.get_label("en"): concept.id for concept in (c.get_concept(i) for i in c.get_concept_ids())}
    return c, ids


def test_simplified_json_document():
    c, ids = animals()
    doc = json.loads(c.to_simplified_json())
    assert list(doc) == ["concepts", "id", "prefLabels"]
    assert doc["id"] == c.id and doc["prefLabels"] == {"": {"value": "Animals"}}
    (top,) = doc["concepts"].values()
    assert list(top) == ["children", "id", "prefLabels", "sortOrder", "source"]
    assert top["id"] == ids["Animals"] and top["sortOrder"] is None and top["source"] is None
    expected_children = sorted([ids["Dogs"], ids["Cats"]])
    assert [child["id"] for child in top["children"]] == expected_children
    assert all("children" not in child for child in top["children"])
    dogs = next(child for child in top["children"] if child["id"] == ids["Dogs"])
    assert dogs["prefLabels"] == {"en": {"id": value_id(ids["Dogs"], "Dogs", "en"), "value": "Dogs"}}


def test_simplified_json_text_is_pretty_and_stable():
    c = NativeRdmCollection("k")
    assert (
        c.to_simplified_json()
        == '{\n  "concepts": {},\n  "id": "k",\n  "prefLabels": {\n    "": {\n      "value": "k"\n    }\n  }\n}'
    )
    one = NativeRdmCollection.from_labels("Colours", ["Red", "Green", "Blue"])
    other = NativeRdmCollection.from_labels("Colours", ["Blue", "Red", "Green"])
    assert one.to_simplified_json() == other.to_simplified_json()
    named = NativeRdmCollection.from_labels("Größe ✓", [])
    assert '"value": "Größe ✓"' in named.to_simplified_json()


def test_repeated_and_missing_children():
    c = NativeRdmCollection("k")
    c.add_concept(NativeRdmConcept("p", {"en": "Parent"}))
    c.add_child_from_label("p", "Child", id="ch")
    c.add_child_from_label("p", "Child", id="ch")
    (top,) = json.loads(c.to_simplified_json())["concepts"].values()
    assert [child["id"] for child in top["children"]] == ["ch", "ch"]
    xml = c.to_skos_xml(BASE)
    assert xml.count(f'<skos:Concept rdf:about="{BASE}ch">') == 2
    # A narrower id without a concept is left out.
    concepts = json.dumps([{"id": "a", "prefLabel": {"en": "A"}, "narrower": ["ghost"]}])
    cache = brintel.NativeRdmCache()
    cache.add_collection_from_json("g", concepts)
    g = cache.get_collection("g")
    (a,) = json.loads(g.to_simplified_json())["concepts"].values()
    assert "children" not in a
    assert "ghost" not in g.to_skos_xml(BASE)


@pytest.mark.parametrize(
    "node_type, element",
    [
        (None, "skos:ConceptScheme"),
        ("Collection", "skos:Collection"),
        ("collection", "skos:ConceptScheme"),
        ("x", "skos:ConceptScheme"),
    ],
)
def test_skos_export_follows_node_type(node_type, element):
    c, ids = animals(node_type)
    xml = c.to_skos_xml(BASE)
    assert f'  <{element} rdf:about="{BASE}{c.id}">' in xml
    # Every concept carries its own id as identifier.
    for concept_id in ids.values():
        assert f'<skos:Concept rdf:about="{BASE}{concept_id}">' in xml
        assert f"<dcterms:identifier>{concept_id}</dcterms:identifier>" in xml


def test_skos_export_labels():
    unnamed = NativeRdmCollection("k")
    xml = unnamed.to_skos_xml(BASE)
    assert xml.endswith(f'  <skos:ConceptScheme rdf:about="{BASE}k">\n  </skos:ConceptScheme>\n</rdf:RDF>\n')
    c, _ = animals("Collection")
    label = json.dumps({"id": value_id(c.id, "Animals", "en"), "value": "Animals"}, separators=(",", ":"))
    assert f'<skos:prefLabel xml:lang="en">{label}</skos:prefLabel>' in c.to_skos_xml(BASE)


@pytest.mark.parametrize("node_type", ["ConceptScheme", "Collection"])
def test_skos_export_reads_back(node_type):
    c, ids = animals(node_type)
    cache = brintel.NativeRdmCache()
    assert cache.add_from_skos_xml(c.to_skos_xml(BASE), BASE) == [c.id]
    back = cache.get_collection(c.id)
    assert back.name == "Animals"
    assert sorted(back.get_concept_ids()) == sorted(ids.values())
    assert back.get_parent_id(ids["Dogs"]) == ids["Animals"]
    assert back.get_concept(ids["Cats"]).pref_label == {"en": "Cats"}
    assert back.get_value_ids() and set(back.get_value_ids()) == set(c.get_value_ids())


def test_exports_do_not_change_the_collection():
    c, _ = animals()
    before = (c.get_concept_ids(), c.get_value_ids(), [k.id for k in c.get_top_concepts()])
    c.to_skos_xml(BASE)
    c.to_simplified_json()
    assert (c.get_concept_ids(), c.get_value_ids(), [k.id for k in c.get_top_concepts()]) == before
    with pytest.raises(TypeError):
        c.to_skos_xml(None)


def test_cyclic_narrower_lists_export():
    cache = brintel.NativeRdmCache()
    cache.add_collection_from_json(
        "k",
        json.dumps(
            [
                {"id": "a", "prefLabel": {"en": "A"}, "narrower": ["b"]},
                {"id": "b", "prefLabel": {"en": "B"}, "broader": ["a"], "narrower": ["a"]},
            ]
        ),
    )
    c = cache.get_collection("k")
    (a,) = json.loads(c.to_simplified_json())["concepts"].values()
    assert [k["id"] for k in a["children"]] == ["b"] and "children" not in a["children"][0]
    xml = c.to_skos_xml(BASE)
    # Both concepts are someone's narrower: both are written, flat.
    assert xml.count("<skos:Concept rdf:about=") == 2 and "skos:narrower" not in xml
