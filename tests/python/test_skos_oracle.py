"""The SKOS writer checked by an independent RDF/XML reader.

Every collection of every corpus file is written with skos_collection_to_xml
and read back by rdflib; the triples it finds must be exactly those that the
collection implies, worked out here from the collection JSON alone."""

import json
import re

import rdflib
from rdflib import Literal, URIRef
from rdflib.namespace import DCTERMS, RDF, SKOS, XSD

import brintel

BASE = "http://localhost:8000/"
SORTORDER = URIRef("http://localhost:8000/sortorder")


def concept_uri(concept, base):
    return URIRef(concept["uri"] or base + concept["id"])


def collection_uri(collection, base):
    return URIRef(collection["uri"] if collection["uri"] is not None else base + collection["id"])


def label_json(value):
    """A collection label as the writer carries it: compact {"id","value"} JSON."""
    return json.dumps({"id": value["id"], "value": value["value"]}, ensure_ascii=False, separators=(",", ":"))


def implied_triples(collection, base):
    """The triples a written collection states: its own type, labels and notes,
    and per concept occurrence in its trees the concept's type, scheme or
    membership, parent, labels, sort order, identifier and children."""
    triples = set()
    me = collection_uri(collection, base)
    is_scheme = collection["nodeType"] == "ConceptScheme"
    triples.add((me, RDF.type, SKOS.ConceptScheme if is_scheme else SKOS.Collection))
    text = (lambda v: v["value"]) if is_scheme else label_json
    for lang, value in collection["prefLabels"].items():
        triples.add((me, DCTERMS.title if is_scheme else SKOS.prefLabel, Literal(text(value), lang=lang)))
    for lang, values in collection["altLabels"].items():
        triples.update((me, SKOS.altLabel, Literal(text(v), lang=lang)) for v in values)
    for lang, value in collection["scopeNotes"].items():
        triples.add((me, SKOS.scopeNote, Literal(text(value), lang=lang)))
    stack = [(concept, None) for concept in collection["concepts"].values()]
    while stack:
        concept, parent = stack.pop()
        uri = concept_uri(concept, base)
        triples.add((uri, RDF.type, SKOS.Concept))
        triples.add((uri, SKOS.inScheme, me) if is_scheme else (me, SKOS.member, uri))
        if parent is not None:
            triples.add((uri, SKOS.broader, parent))
        for lang, value in concept["prefLabels"].items():
            triples.add((uri, SKOS.prefLabel, Literal(value["value"], lang=lang)))
        if concept["sortOrder"] is not None:
            triples.add((uri, SORTORDER, Literal(str(concept["sortOrder"]), datatype=XSD.integer)))
        if concept["source"] is not None:
            triples.add((uri, DCTERMS.identifier, Literal(concept["source"])))
        for child in concept["children"] or []:
            triples.add((uri, SKOS.narrower, concept_uri(child, base)))
            stack.append((child, uri))
    return triples


def read_by_rdflib(xml):
    return set(rdflib.Graph().parse(data=xml, format="xml"))


def test_corpus_collections_write_the_triples_they_imply(corpus_skos):
    xml = corpus_skos.read_text(encoding="utf-8")
    collections = json.loads(brintel.parse_skos_xml(xml, BASE))
    assert collections
    for collection in collections:
        written = brintel.skos_collection_to_xml(json.dumps(collection), BASE)
        got = read_by_rdflib(written)
        want = implied_triples(collection, BASE)
        assert got == want, (collection["id"], sorted(got - want)[:5], sorted(want - got)[:5])


def test_edge_values_write_the_triples_they_imply():
    # Texts that need escaping, a collection label with quotes, a negative
    # sort order, an empty identifier, a concept without an IRI of its own
    # (base + id) and one concept under two parents.
    shared = {
        "id": "s1",
        "uri": None,
        "prefLabels": {"en": {"id": "v", "value": "<&> \"'"}},
        "source": "",
        "sortOrder": -3,
        "children": None,
    }
    tree = {
        "id": "t1",
        "uri": "http://ex.org/t?a=1&b='2'",
        "prefLabels": {"en-gb": {"id": "v", "value": "a & b"}},
        "source": None,
        "sortOrder": 0,
        "children": [
            dict(shared),
            {"id": "m1", "uri": "", "prefLabels": {}, "source": "x", "sortOrder": None, "children": [dict(shared)]},
        ],
    }
    for node_type in ("ConceptScheme", "Collection"):
        collection = {
            "id": "c1",
            "uri": None,
            "nodeType": node_type,
            "prefLabels": {"en": {"id": 'v"1', "value": 'Say "hi" & <go>'}},
            "altLabels": {"de": [{"id": "a1", "value": "eins"}, {"id": "a2", "value": "zwei"}]},
            "scopeNotes": {"fr": {"id": "n1", "value": "note"}},
            "concepts": {"t1": tree},
            "__allConcepts": {},
            "__values": {},
        }
        written = brintel.skos_collection_to_xml(json.dumps(collection), "http://b.org/")
        assert read_by_rdflib(written) == implied_triples(collection, "http://b.org/"), node_type


def arches_literal_text(literal):
    """The text of a literal, unwrapped from the {"id", "value"} JSON that
    Arches writes around labels and sort orders."""
    text = str(literal)
    if text.lstrip().startswith("{"):
        try:
            value = json.loads(text).get("value")
        except (ValueError, AttributeError):
            return text
        return value if isinstance(value, str) else text
    return text


def test_corpus_concepts_carry_the_sort_orders_of_their_files(corpus_skos):
    xml = corpus_skos.read_text(encoding="utf-8")
    given = {}
    for subject, predicate, obj in rdflib.Graph().parse(data=xml, format="xml", publicID=BASE):
        if isinstance(obj, Literal) and ("sortorder" in str(predicate) or "sortOrder" in str(predicate)):
            text = arches_literal_text(obj)
            if re.fullmatch(r"[+-]?[0-9]{1,9}", text):
                given.setdefault(str(subject), set()).add(int(text))
    read = {}
    for collection in json.loads(brintel.parse_skos_xml(xml, BASE)):
        stack = list(collection["concepts"].values())
        while stack:
            concept = stack.pop()
            read[concept["uri"]] = concept["sortOrder"]
            stack.extend(concept["children"] or [])
    lost = [
        (uri, orders, read[uri])
        for uri, orders in given.items()
        if uri in read and len(orders) == 1 and read[uri] not in orders
    ]
    assert not lost, lost[:5]


def test_corpus_collections_in_the_cache_are_named_by_their_english_label(corpus_skos):
    # Arches labels its schemes (dcterms:title) and collections (skos:prefLabel)
    # "en-US"; a collection with an English label, plain or regional, is named
    # by it, not by its id.
    xml = corpus_skos.read_text(encoding="utf-8")
    graph = rdflib.Graph().parse(data=xml, format="xml", publicID=BASE)
    english = {}
    for kind, predicate in ((SKOS.ConceptScheme, DCTERMS.title), (SKOS.Collection, SKOS.prefLabel)):
        for subject in graph.subjects(RDF.type, kind):
            for obj in graph.objects(subject, predicate):
                language = (obj.language or "").lower()
                if language == "en" or language.startswith("en-"):
                    english.setdefault(str(subject).rsplit("/", 1)[-1], set()).add(arches_literal_text(obj))
    cache = brintel.NativeRdmCache()
    misnamed = [
        (cid, cache.get_collection(cid).name, sorted(english[cid]))
        for cid in cache.add_from_skos_xml(xml, BASE)
        if cid in english and cache.get_collection(cid).name not in english[cid]
    ]
    assert not misnamed, misnamed[:5]
