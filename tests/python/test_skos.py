"""SKOS RDF/XML read into the SKOS collection JSON and written back."""

import json

import pytest

import brintel
from conftest import value_id

BASE = "http://ex.org/"
SCHEME = "11111111-1111-4111-8111-111111111111"
TOP = "22222222-2222-4222-8222-222222222222"
CHILD = "33333333-3333-4333-8333-333333333333"
COLL = "44444444-4444-4444-8444-444444444444"


def rdf(body, extra_ns=""):
    return (
        '<?xml version="1.0" encoding="utf-8"?>\n'
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"'
        ' xmlns:skos="http://www.w3.org/2004/02/skos/core#"'
        ' xmlns:dcterms="http://purl.org/dc/terms/"'
        f' xmlns:arches="http://localhost:8000/"{extra_ns}>\n{body}\n</rdf:RDF>\n'
    )


SCHEME_DOC = rdf(f"""
  <skos:ConceptScheme rdf:about="{SCHEME}">
    <dcterms:title xml:lang="de">Materialien</dcterms:title>
  </skos:ConceptScheme>
  <skos:Concept rdf:about="{TOP}">
    <skos:inScheme rdf:resource="{SCHEME}"/>
    <skos:prefLabel xml:lang="EN-GB">Stone</skos:prefLabel>
    <skos:prefLabel rdf:datatype="http://www.w3.org/2001/XMLSchema#string">Typed</skos:prefLabel>
    <skos:narrower rdf:resource="{CHILD}"/>
    <dcterms:identifier>aat:1</dcterms:identifier>
  </skos:Concept>
  <skos:Concept rdf:about="{CHILD}">
    <skos:altLabel xml:lang="fr">Granit</skos:altLabel>
    <arches:sortorder rdf:datatype="http://www.w3.org/2001/XMLSchema#integer">+7</arches:sortorder>
  </skos:Concept>
  <skos:Concept>
    <skos:inScheme rdf:resource="{SCHEME}"/>
    <skos:prefLabel>Blank node concept</skos:prefLabel>
  </skos:Concept>""")

COLLECTION_BODY = f"""
  <skos:Collection rdf:about="{COLL}">
    <skos:prefLabel xml:lang="en">{{"id": "v-red", "value": "Red"}}</skos:prefLabel>
    <skos:member rdf:resource="{TOP}"/>
  </skos:Collection>
  <skos:Concept rdf:about="{TOP}"><skos:prefLabel xml:lang="en">Red</skos:prefLabel></skos:Concept>"""
COLLECTION_DOC = rdf(COLLECTION_BODY)

NO_COLLECTIONS_DOC = rdf(
    '<rdf:Description rdf:about="http://ex.org/x"><skos:notation>1</skos:notation></rdf:Description>'
)


def test_scheme_document_reads_as_collection_json():
    text = brintel.parse_skos_xml(SCHEME_DOC, BASE)
    # Record fields in their order; absent optionals as null.
    assert text.startswith('[{"id":"' + SCHEME + '","uri":"http://ex.org/' + SCHEME + '","prefLabels":')
    (scheme,) = json.loads(text)
    child = {
        "id": CHILD,
        "uri": BASE + CHILD,
        "prefLabels": {"fr": {"id": value_id(CHILD, "Granit", "fr"), "value": "Granit"}},
        "source": BASE + CHILD,
        "sortOrder": 7,
        "children": None,
    }
    top = {
        "id": TOP,
        "uri": BASE + TOP,
        "prefLabels": {
            "en-gb": {"id": value_id(TOP, "Stone", "en-gb"), "value": "Stone"},
            "en": {"id": value_id(TOP, "Typed", "en"), "value": "Typed"},
        },
        "source": "aat:1",
        "sortOrder": None,
        "children": [child],
    }
    assert scheme == {
        "id": SCHEME,
        "uri": BASE + SCHEME,
        "prefLabels": {"en": {"id": value_id(SCHEME, "Materialien", "en"), "value": "Materialien"}},
        "altLabels": {},
        "scopeNotes": {},
        "nodeType": "ConceptScheme",
        "concepts": {TOP: top},
        "__allConcepts": {},
        "__values": {},
    }


@pytest.mark.parametrize(
    "doc, kinds, first",
    [
        (SCHEME_DOC, ["ConceptScheme"], SCHEME),
        # A collection before the scheme in the document still comes after it.
        (rdf(COLLECTION_BODY + f'<skos:ConceptScheme rdf:about="{SCHEME}"/>'), ["ConceptScheme", "Collection"], SCHEME),
        (COLLECTION_DOC, ["Collection"], COLL),
        (NO_COLLECTIONS_DOC, [], None),
    ],
)
def test_collection_order_and_the_single_collection(doc, kinds, first):
    collections = json.loads(brintel.parse_skos_xml(doc, BASE))
    assert [c["nodeType"] for c in collections] == kinds
    if first is None:
        assert brintel.parse_skos_xml(doc, BASE) == "[]"
        with pytest.raises(ValueError) as e:
            brintel.parse_skos_xml_to_collection(doc, BASE)
        assert e.value.args == ("No SKOS ConceptScheme found in XML",)
    else:
        assert json.loads(brintel.parse_skos_xml_to_collection(doc, BASE))["id"] == first


def test_collection_labels_carry_their_ids():
    (coll,) = json.loads(brintel.parse_skos_xml(COLLECTION_DOC, BASE))
    assert coll["prefLabels"] == {"en": {"id": "v-red", "value": "Red"}}
    assert list(coll["concepts"]) == [TOP]


@pytest.mark.parametrize(
    "function, args, prefix",
    [
        (brintel.parse_skos_xml, ("<rdf:RDF", BASE), "RDF/XML parse error: "),
        (brintel.parse_skos_xml, ("", BASE), "RDF/XML parse error: "),
        (brintel.parse_skos_xml_to_collection, ("<a><b></a>", BASE), "RDF/XML parse error: "),
        (brintel.parse_skos_xml, (SCHEME_DOC, "relative/base"), "Invalid base URI: "),
        (brintel.parse_skos_xml_to_collection, (SCHEME_DOC, ""), "Invalid base URI: "),
        # An invalid language tag or IRI anywhere fails the whole read.
        (brintel.parse_skos_xml, (rdf('<skos:Concept rdf:about="a b"/>'), BASE), "RDF/XML parse error: "),
        (
            brintel.parse_skos_xml,
            (rdf('<skos:Concept rdf:about="x"><skos:prefLabel xml:lang="e n">x</skos:prefLabel></skos:Concept>'), BASE),
            "RDF/XML parse error: ",
        ),
        (brintel.skos_collection_to_xml, ("[]", BASE), "Failed to deserialize collection: "),
        (brintel.skos_collection_to_xml, ("{", BASE), "Failed to deserialize collection: "),
        (brintel.skos_collections_to_xml, ('{"id": "x"}', BASE), "Failed to deserialize collections: "),
        (
            brintel.skos_collections_to_xml,
            ('[{"id": "x"}]', BASE),
            "Failed to deserialize collections: missing field `prefLabels`",
        ),
    ],
)
def test_errors(function, args, prefix):
    with pytest.raises(ValueError) as e:
        function(*args)
    assert e.value.args[0].startswith(prefix), e.value.args[0]


def test_entities_expand_internally_and_are_never_fetched(tmp_path):
    secret = tmp_path / "secret.txt"
    secret.write_text("SECRET")
    internal = (
        '<?xml version="1.0"?>\n<!DOCTYPE rdf:RDF [<!ENTITY skos "http://www.w3.org/2004/02/skos/core#">]>\n'
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:skos="&skos;">'
        f'<skos:Concept rdf:about="{TOP}"><skos:prefLabel>A</skos:prefLabel></skos:Concept></rdf:RDF>'
    )
    (scheme,) = json.loads(brintel.parse_skos_xml(internal, BASE))
    assert scheme["prefLabels"]["en"]["value"] == "Imported Concepts"
    assert scheme["concepts"][TOP]["prefLabels"]["en"]["value"] == "A"
    external = (
        f'<?xml version="1.0"?>\n<!DOCTYPE rdf:RDF [<!ENTITY x SYSTEM "file://{secret}">]>\n'
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:skos="http://www.w3.org/2004/02/skos/core#">'
        f'<skos:Concept rdf:about="{TOP}"><skos:prefLabel>&x;</skos:prefLabel></skos:Concept></rdf:RDF>'
    )
    with pytest.raises(ValueError) as e:
        brintel.parse_skos_xml(external, BASE)
    assert e.value.args[0].startswith("RDF/XML parse error: ") and "SECRET" not in e.value.args[0]


def test_written_collection_json_reads_back():
    one = brintel.parse_skos_xml_to_collection(SCHEME_DOC, BASE)
    xml = brintel.skos_collection_to_xml(one, BASE)
    assert xml == brintel.skos_collections_to_xml("[" + one + "]", BASE)
    assert json.loads(brintel.parse_skos_xml_to_collection(xml, BASE)) == json.loads(one)
    both = brintel.parse_skos_xml(SCHEME_DOC, BASE)[:-1] + "," + brintel.parse_skos_xml(COLLECTION_DOC, BASE)[1:]
    assert [c["id"] for c in json.loads(brintel.parse_skos_xml(brintel.skos_collections_to_xml(both, BASE), BASE))] == [
        SCHEME,
        COLL,
    ]
    assert brintel.skos_collections_to_xml("[]", BASE).endswith(">\n</rdf:RDF>\n")


def test_arguments_are_texts():
    with pytest.raises(TypeError):
        brintel.parse_skos_xml(SCHEME_DOC.encode(), BASE)
    with pytest.raises(TypeError):
        brintel.skos_collection_to_xml("{}", None)
    assert json.loads(brintel.parse_skos_xml(xml_content=SCHEME_DOC, base_uri=BASE))[0]["id"] == SCHEME


def normalised(collection):
    """The collection with every sibling list ordered as the reader orders a
    written document (sort order, then id)."""
    stack = list(collection["concepts"].values())
    while stack:
        concept = stack.pop()
        if concept["children"]:
            concept["children"].sort(key=lambda c: (999 if c["sortOrder"] is None else c["sortOrder"], c["id"]))
            stack.extend(concept["children"])
    return collection


def concepts_of(collection):
    stack = list(collection["concepts"].values())
    while stack:
        concept = stack.pop()
        yield concept
        stack.extend(concept["children"] or [])


def test_corpus_file_reads_and_round_trips(corpus_skos):
    xml = corpus_skos.read_text(encoding="utf-8")
    collections = json.loads(brintel.parse_skos_xml(xml, "http://localhost:8000/"))
    assert collections
    for collection in collections:
        # Arches writes labels as {"id","value"} JSON: they read as their text.
        labels = [v["value"] for v in collection["prefLabels"].values()]
        labels += [v["value"] for c in concepts_of(collection) for v in c["prefLabels"].values()]
        assert not [text for text in labels if text.startswith("{")]
        written = brintel.skos_collection_to_xml(json.dumps(collection), "http://localhost:8000/")
        (back,) = json.loads(brintel.parse_skos_xml(written, "http://localhost:8000/"))
        assert normalised(back) == normalised(collection)


# The deepest concept tree the system carries through its JSON forms.
TREE_DEPTH_LIMIT = 61
TOO_DEEP = "Concept hierarchy is deeper than the limit of 61 levels: concept '{}' would be at level 62"


def chain_doc(n):
    """A scheme with a chain of n labelled concepts, the last one pointing back
    at the second (a cycle)."""
    parts = [
        '<skos:ConceptScheme rdf:about="s"/><skos:Concept rdf:about="c0"><skos:inScheme rdf:resource="s"/>'
        "<skos:prefLabel>C0</skos:prefLabel></skos:Concept>"
    ]
    parts += [
        f'<rdf:Description rdf:about="c{i - 1}"><skos:narrower rdf:resource="c{i}"/></rdf:Description>'
        f'<skos:Concept rdf:about="c{i}"><skos:prefLabel>C{i}</skos:prefLabel></skos:Concept>'
        for i in range(1, n)
    ]
    parts.append(f'<rdf:Description rdf:about="c{n - 1}"><skos:narrower rdf:resource="c1"/></rdf:Description>')
    return rdf("".join(parts))


def chain_depth(concept, children="children"):
    depth = 1
    while concept.get(children):
        depth, concept = depth + 1, concept[children][0]
    return depth, concept


def test_hierarchies_as_deep_as_the_limit_travel_whole():
    # Read whole with the cycle cut, then written and read back whole through
    # every form: the JSON list and the single collection, RDF/XML, the cache
    # and its exports.
    doc = chain_doc(TREE_DEPTH_LIMIT)
    listed = brintel.parse_skos_xml(doc, BASE)
    (scheme,) = json.loads(listed)
    depth, last = chain_depth(next(iter(scheme["concepts"].values())))
    assert depth == TREE_DEPTH_LIMIT and last["uri"] == BASE + f"c{TREE_DEPTH_LIMIT - 1}"
    assert json.loads(brintel.parse_skos_xml(brintel.skos_collections_to_xml(listed, BASE), BASE)) == [scheme]
    one = brintel.parse_skos_xml_to_collection(doc, BASE)
    assert json.loads(brintel.parse_skos_xml_to_collection(brintel.skos_collection_to_xml(one, BASE), BASE)) == scheme
    cache = brintel.NativeRdmCache()
    (scheme_id,) = cache.add_from_skos_xml(doc, BASE)
    collection = cache.get_collection(scheme_id)
    assert len(collection) == TREE_DEPTH_LIMIT
    (exported,) = json.loads(brintel.parse_skos_xml(collection.to_skos_xml(BASE), BASE))
    assert chain_depth(next(iter(exported["concepts"].values())))[0] == TREE_DEPTH_LIMIT
    simplified = json.loads(collection.to_simplified_json())
    assert chain_depth(next(iter(simplified["concepts"].values())))[0] == TREE_DEPTH_LIMIT


def test_deeper_hierarchies_are_refused_naming_the_concept_past_the_limit():
    # One level past the limit, or a chain of 100,000 closed into a cycle:
    # every reader refuses it, without running out of stack.
    brintel.clear_global_rdm_cache()
    for n in (TREE_DEPTH_LIMIT + 1, 100_000):
        doc = chain_doc(n)
        message = TOO_DEEP.format(BASE + f"c{TREE_DEPTH_LIMIT}")
        cache = brintel.NativeRdmCache()
        for read, prefix in (
            (brintel.parse_skos_xml, ""),
            (brintel.parse_skos_xml_to_collection, ""),
            (cache.add_from_skos_xml, "Failed to parse SKOS XML: "),
            (brintel.add_from_skos_xml_to_global_cache, "Failed to parse SKOS XML: "),
        ):
            with pytest.raises(ValueError) as e:
                read(doc, BASE)
            assert e.value.args == (prefix + message,)
        assert len(cache) == 0 and not brintel.has_global_rdm_cache()
    # A collection whose narrower lists form a chain: the concept JSON holds
    # it (it does not nest), both exports refuse it.
    chain = [
        {
            "id": f"k{i}",
            "prefLabel": {"en": f"K{i}"},
            "narrower": [f"k{i + 1}"] if i + 1 < 100_000 else [],
            "broader": [f"k{i - 1}"] if i else [],
        }
        for i in range(100_000)
    ]
    cache = brintel.NativeRdmCache()
    cache.add_collection_from_json("chain", json.dumps(chain))
    deep = cache.get_collection("chain")
    for export in (lambda: deep.to_skos_xml(BASE), deep.to_simplified_json):
        with pytest.raises(ValueError) as e:
            export()
        assert e.value.args == (TOO_DEEP.format(f"k{TREE_DEPTH_LIMIT}"),)
    # Collection JSON one level deeper than the limit still passes the JSON
    # nesting limit as a single collection; the writer refuses it.
    (scheme,) = json.loads(brintel.parse_skos_xml(chain_doc(TREE_DEPTH_LIMIT), BASE))
    _, last = chain_depth(next(iter(scheme["concepts"].values())))
    last["children"] = [
        {
            "id": "x",
            "uri": "http://ex.org/past",
            "prefLabels": {"en": {"id": "v", "value": "X"}},
            "source": None,
            "sortOrder": None,
            "children": None,
        }
    ]
    with pytest.raises(ValueError) as e:
        brintel.skos_collection_to_xml(json.dumps(scheme), BASE)
    assert e.value.args == (TOO_DEEP.format("http://ex.org/past"),)
