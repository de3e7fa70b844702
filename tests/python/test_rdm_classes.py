"""Reference-data concepts and collections, the identifier namespace and
identifiers derived from labels."""

import inspect
import sys
import uuid

import pytest

import brintel
from brintel import NativeRdmCollection, NativeRdmConcept
from conftest import value_id

NS = "1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"
NOT_SET = (
    "RDM namespace not set. Call set_rdm_namespace() before creating collections "
    "or concepts from labels without explicit IDs."
)
BAD_LABEL = "label must be a string or dict of {language: label}"


def v5(namespace, name):
    return str(uuid.uuid5(uuid.UUID(str(namespace)), name))


def collection_id(name, namespace=NS):
    return v5(namespace, "collection/" + name)


@pytest.fixture(autouse=True)
def clean_state():
    brintel.clear_rdm_namespace()
    yield
    brintel.clear_rdm_namespace()
    brintel.set_current_language("en")


# ---------------------------------------------------------------------------
# Namespace


@pytest.mark.parametrize(
    "text, expected",
    [
        (NS, NS),
        (NS.upper(), NS),
        (NS.replace("-", ""), NS),
        ("{" + NS + "}", NS),
        ("urn:uuid:" + NS, NS),
        ("http://example.org/rdm/", v5(uuid.NAMESPACE_URL, "http://example.org/rdm/")),
        ("https://example.org/rdm", v5(uuid.NAMESPACE_URL, "https://example.org/rdm")),
        # The scheme test is the only one: the rest is taken as it is, untrimmed.
        ("http:// not a url ", v5(uuid.NAMESPACE_URL, "http:// not a url ")),
    ],
)
def test_namespace_from_uuid_forms_and_urls(text, expected):
    assert brintel.set_rdm_namespace(text) is None
    assert brintel.get_rdm_namespace() == expected
    assert brintel.has_rdm_namespace() is True


@pytest.mark.parametrize("text", ["HTTP://example.org/", "", "not-a-uuid", " " + NS, NS[:-1]])
def test_invalid_namespace_keeps_earlier_one(text):
    brintel.set_rdm_namespace(NS)
    with pytest.raises(ValueError) as info:
        brintel.set_rdm_namespace(text)
    message = info.value.args[0]
    assert message.startswith(f"Invalid namespace: expected UUID or URL (http/https), got: {text} (")
    assert message.endswith(")") and len(message) > len(text) + 60
    assert brintel.get_rdm_namespace() == NS


def test_namespace_set_get_has_clear():
    assert brintel.get_rdm_namespace() is None
    assert brintel.has_rdm_namespace() is False
    brintel.set_rdm_namespace(namespace=NS)
    other = str(uuid.uuid4())
    brintel.set_rdm_namespace(other)
    assert brintel.get_rdm_namespace() == other
    assert brintel.clear_rdm_namespace() is None
    assert brintel.get_rdm_namespace() is None
    assert brintel.has_rdm_namespace() is False
    brintel.clear_rdm_namespace()
    with pytest.raises(TypeError, match="argument 'namespace'"):
        brintel.set_rdm_namespace(None)


def test_namespace_docs():
    assert brintel.has_rdm_namespace.__doc__ == "Check if a global RDM namespace is set."
    assert brintel.clear_rdm_namespace.__doc__ == "Clear the global RDM namespace."
    assert brintel.get_rdm_namespace.__doc__ == "Returns the namespace UUID as a string, or None if not set."
    assert "http://" in brintel.set_rdm_namespace.__doc__


def test_missing_namespace_fails_only_where_a_collection_id_is_derived():
    with pytest.raises(RuntimeError) as info:
        NativeRdmCollection.from_labels("Colours", ["Red"])
    assert info.value.args == (NOT_SET,)
    with pytest.raises(RuntimeError, match="RDM namespace not set"):
        NativeRdmCollection.from_nested_labels("Colours", {"Red": None})
    # An explicit UUID collection id derives concept ids without a namespace.
    c = NativeRdmCollection.from_labels("Colours", ["Red"], id=NS)
    assert c.get_concept_ids() == [v5(NS, "Red")]


# ---------------------------------------------------------------------------
# Identifiers


def test_identifier_vectors():
    other_ns = "https://example.org/other/"
    brintel.set_rdm_namespace(NS)
    colours = NativeRdmCollection.from_labels("Colours", [])
    trailing = NativeRdmCollection.from_labels("Colours ", [])
    brintel.set_rdm_namespace(other_ns)
    elsewhere = NativeRdmCollection.from_labels("Colours", [])
    assert colours.id == collection_id("Colours")
    assert trailing.id == collection_id("Colours ")
    assert elsewhere.id == collection_id("Colours", v5(uuid.NAMESPACE_URL, other_ns))
    assert len({colours.id, trailing.id, elsewhere.id}) == 3

    cid = colours.id
    # (method, label, label string the id is derived from, stored labels)
    cases = [
        ("add", "Dog", "Dog", {"en": "Dog"}),
        ("add", " Dog\t", "Dog", {"en": "Dog"}),
        ("add", "Hund \u00fc", "Hund \u00fc", {"en": "Hund \u00fc"}),
        ("add", {"en": "Dog", "de": "Hund"}, "de:Hund|en:Dog", {"de": "Hund", "en": "Dog"}),
        ("add", {"de": "Hund", "en": "Dog"}, "de:Hund|en:Dog", {"de": "Hund", "en": "Dog"}),
        ("add", {"en": "Dog "}, "en:Dog ", {"en": "Dog"}),
        ("add", {"a:b": "x|y"}, "a:b:x|y", {"a:b": "x|y"}),
        ("add", {}, "", {}),
        ("child", "Dog ", "Dog", {"en": "Dog"}),
        ("child", {"en": "Dog "}, "en:Dog", {"en": "Dog"}),
        ("child", {" en": "Dog"}, "en:Dog", {" en": "Dog"}),
    ]
    for method, label, label_string, stored in cases:
        c = NativeRdmCollection(cid)
        if method == "add":
            concept_id = c.add_from_label(label)
        else:
            parent = c.add_from_label("Parent")
            concept_id = c.add_child_from_label(parent, label)
        assert concept_id == v5(cid, label_string), (method, label)
        concept = c.get_concept(concept_id)
        assert concept.pref_label == stored, (method, label)
        assert {value_id(concept_id, text, lang) for lang, text in stored.items()} <= set(c.get_value_ids())
        for lang, text in stored.items():
            assert c.get_value_by_id(value_id(concept_id, text, lang)) == {
                "id": value_id(concept_id, text, lang),
                "value": text,
                "conceptId": concept_id,
                "language": lang,
            }

    # Every text form of the collection's UUID derives the same concept ids.
    for form in (cid.upper(), cid.replace("-", ""), "{" + cid + "}", "urn:uuid:" + cid):
        assert NativeRdmCollection(form).add_from_label("Dog") == v5(cid, "Dog")


def test_identifiers_are_stable_across_processes():
    import subprocess

    code = (
        "import brintel; brintel.set_rdm_namespace(%r); "
        "c = brintel.NativeRdmCollection.from_labels('Colours', ['Red', {'en': 'Green'}]); "
        "print(c.id, *c.get_concept_ids(), *c.get_value_ids())" % NS
    )
    runs = [subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120) for _ in range(2)]
    assert runs[0].returncode == 0, runs[0].stderr
    assert runs[0].stdout == runs[1].stdout
    cid = collection_id("Colours")
    assert runs[0].stdout.split()[:3] == [cid, v5(cid, "Red"), v5(cid, "en:Green")]


def test_non_uuid_collection_id_cannot_derive_concept_ids():
    c = NativeRdmCollection("my-uuid")
    for call in (
        lambda: c.add_from_label("Red"),
        lambda: NativeRdmCollection.from_labels("C", ["Red"], id="my-uuid"),
        lambda: NativeRdmCollection.from_nested_labels("C", {"Red": None}, id="my-uuid"),
    ):
        with pytest.raises(ValueError) as info:
            call()
        message = info.value.args[0]
        assert message.startswith("Collection ID must be a valid UUID for auto-generation: ")
        assert len(message) > len("Collection ID must be a valid UUID for auto-generation: ")
    # Explicit ids are never checked.
    assert c.add_from_label("Red", id="r1") == "r1"
    assert c.get_concept_ids() == ["r1"]


# ---------------------------------------------------------------------------
# NativeRdmConcept


def test_concept_constructor_and_getters():
    c = NativeRdmConcept("c1", {"en": "Dog"})
    assert str(inspect.signature(NativeRdmConcept)) == "(id, pref_label)"
    assert NativeRdmConcept.__doc__.startswith("A concept value from an RDM collection.")
    assert (c.id, c.pref_label, c.alt_labels, c.broader, c.narrower) == ("c1", {"en": "Dog"}, {}, [], [])
    assert str(c) == "Dog"
    assert repr(c) == (
        'NativeRdmConcept(id=c1, labels={"en": RdmValue { id: "__pending__", '
        'value: "Dog", concept_id: "", language: "" }})'
    )
    d = c.to_dict()
    assert list(d) == ["id", "pref_label", "altLabels", "broader", "narrower", "scopeNote"]
    assert d["pref_label"] == {"en": {"id": "__pending__", "value": "Dog"}}
    # Results are copies.
    c.pref_label["en"] = "Cat"
    d["pref_label"]["en"]["value"] = "Cat"
    assert c.pref_label == {"en": "Dog"} and c.to_dict()["pref_label"]["en"]["value"] == "Dog"
    assert NativeRdmConcept(pref_label={}, id="k").id == "k"


def test_concept_repr_escapes_and_keeps_language_order():
    c = NativeRdmConcept('a"b', {"fr": 'x"\\\n', "de": "y"})
    assert repr(c) == (
        'NativeRdmConcept(id=a"b, labels={"de": RdmValue { id: "__pending__", value: "y", '
        'concept_id: "", language: "" }, "fr": RdmValue { id: "__pending__", value: "x\\"\\\\\\n", '
        'concept_id: "", language: "" }})'
    )
    assert repr(NativeRdmConcept("e", {})) == "NativeRdmConcept(id=e, labels={})"


@pytest.mark.parametrize(
    "labels, language, expected",
    [
        ({}, "en", None),
        ({"de": "Hund"}, "fr", "Hund"),
        ({"de": "Hund", "en": "Dog"}, "de", "Hund"),
        ({"de": "Hund", "en": "Dog"}, "fr", "Dog"),
        ({"fr": "Chien", "de": "Hund"}, "it", "Hund"),
    ],
)
def test_concept_get_label_fallbacks(labels, language, expected):
    c = NativeRdmConcept("c", labels)
    assert c.get_label(language) == expected
    assert c.get_label(language=language) == expected
    assert str(c) == (c.get_label("en") or "")


def test_concept_from_label():
    assert NativeRdmConcept.from_label("c", " Dog ").pref_label == {"en": " Dog "}
    brintel.set_current_language("de")
    assert NativeRdmConcept.from_label("c", "Hund").pref_label == {"de": "Hund"}
    c = NativeRdmConcept.from_label(id="c", label={"en": " Dog", "de": "Hund "})
    assert c.pref_label == {"de": "Hund ", "en": " Dog"}
    assert c.to_dict()["pref_label"]["de"]["id"] == "__pending__"
    assert str(inspect.signature(NativeRdmConcept.from_label)) == "(id, label)"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: NativeRdmConcept.from_label("c", ["Dog"]), BAD_LABEL),
        (lambda: NativeRdmConcept.from_label("c", 5), BAD_LABEL),
        (lambda: NativeRdmConcept.from_label("c", None), BAD_LABEL),
        (lambda: NativeRdmConcept.from_label("c", {"en": 5}), "'int' object cannot be converted to 'str'"),
        (lambda: NativeRdmConcept("c", ["Dog"]), "argument 'pref_label': 'list' object cannot be converted to 'dict'"),
        (lambda: NativeRdmConcept("c", {"en": 1}), "argument 'pref_label': 'int' object cannot be converted to 'str'"),
        (lambda: NativeRdmConcept(1, {}), "argument 'id': 'int' object cannot be converted to 'str'"),
        (
            lambda: NativeRdmConcept("c"),
            "NativeRdmConcept.__new__() missing 1 required positional argument: 'pref_label'",
        ),
        (
            lambda: NativeRdmConcept("c", {}).get_label(None),
            "argument 'language': 'NoneType' object cannot be converted to 'str'",
        ),
    ],
)
def test_concept_type_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert info.value.args == (message,)


def test_classes_are_final_and_closed():
    for cls, obj in ((NativeRdmConcept, NativeRdmConcept("c", {})), (NativeRdmCollection, NativeRdmCollection("c"))):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
        with pytest.raises(AttributeError):
            obj.extra = 1
        with pytest.raises(AttributeError):
            obj.id = "x"
        with pytest.raises(AttributeError):
            del obj.id


# ---------------------------------------------------------------------------
# NativeRdmCollection


def test_collection_constructor_defaults():
    c = NativeRdmCollection("c")
    assert str(inspect.signature(NativeRdmCollection)) == "(id, node_type=None)"
    assert NativeRdmCollection.__doc__.startswith("A collection of concepts from RDM.")
    assert NativeRdmCollection.node_type.__doc__ == 'Get the node type ("ConceptScheme" or "Collection")'
    assert (len(c), c.id, c.name, c.node_type) == (0, "c", None, "ConceptScheme")
    assert c.get_concept_ids() == [] and c.get_top_concepts() == [] and c.get_value_ids() == []
    assert c.get_parent_id("x") is None and c.get_concept("x") is None and c.get_value_by_id("x") is None
    assert c.has_concept("x") is False and c.has_value("x") is False
    assert NativeRdmCollection("c", "Whatever").node_type == "Whatever"
    assert NativeRdmCollection("c", node_type=None).node_type == "ConceptScheme"


def test_from_labels():
    brintel.set_rdm_namespace(NS)
    c = NativeRdmCollection.from_labels("Colours", ["Red", "Green"])
    cid = collection_id("Colours")
    assert (c.id, c.name, c.node_type, len(c)) == (cid, "Colours", "ConceptScheme", 2)
    assert [t.id for t in c.get_top_concepts()] == [v5(cid, "Red"), v5(cid, "Green")]
    assert NativeRdmCollection.from_labels("Colours", ("Red", "Green")).get_concept_ids() == c.get_concept_ids()
    empty = NativeRdmCollection.from_labels("Empty", [], node_type="Collection")
    assert (len(empty), empty.name, empty.node_type) == (0, "Empty", "Collection")
    for labels in ("Red", {"Red": None}, {"Red"}, 5):
        with pytest.raises(TypeError, match="^argument 'labels': "):
            NativeRdmCollection.from_labels("Colours", labels)
    with pytest.raises(TypeError) as info:
        NativeRdmCollection.from_labels("Colours", ["Red", 5])
    assert info.value.args == (BAD_LABEL,)


def test_add_from_label():
    c = NativeRdmCollection(NS)
    first = c.add_from_label(" Red ")
    assert c.add_from_label("Red") == first == v5(NS, "Red")
    assert len(c) == 1 and c.get_concept(first).pref_label == {"en": "Red"}
    both = c.add_from_label({"en": "Red", "de": "Rot"})
    assert both == v5(NS, "de:Rot|en:Red")
    assert c.get_concept(both).pref_label == {"de": "Rot", "en": "Red"}
    assert c.add_from_label("Red", id="r1") == "r1"
    assert [t.id for t in c.get_top_concepts()] == [first, both, "r1"]
    for label in (["Red"], 1.5, None):
        with pytest.raises(TypeError) as info:
            c.add_from_label(label)
        assert info.value.args == (BAD_LABEL,)
    assert len(c) == 3


def test_add_child_from_label_hierarchy():
    c = NativeRdmCollection(NS)
    with pytest.raises(ValueError) as info:
        c.add_child_from_label("missing", ["not", "a", "label"])
    assert info.value.args == ("Parent concept 'missing' not found in collection",)
    parent = c.add_from_label("Animals")
    child = c.add_child_from_label(parent, "Dogs")
    assert c.get_parent_id(child) == parent and c.get_parent_id(parent) is None
    assert c.get_concept(parent).narrower == [child]
    assert c.get_concept(child).broader == [parent]
    assert [t.id for t in c.get_top_concepts()] == [parent]
    assert len(c) == 2
    assert c.add_child_from_label(parent_id=parent, label="Dogs") == child
    assert len(c) == 2 and c.get_concept(parent).narrower == [child, child]
    with pytest.raises(TypeError):
        c.add_child_from_label(parent, 5)
    assert c.add_child_from_label(parent, "Cats", id="cat") == "cat"
    assert c.get_concept(parent).narrower == [child, child, "cat"]


def test_from_nested_labels():
    brintel.set_rdm_namespace(NS)
    c = NativeRdmCollection.from_nested_labels(
        "Animals", {"Mammals": {"Dogs": None, "Cats": None}, "Birds": {"Eagles": None}}
    )
    cid = collection_id("Animals")
    ids = {name: v5(cid, name) for name in ("Mammals", "Dogs", "Cats", "Birds", "Eagles")}
    assert c.name == "Animals" and len(c) == 5
    assert c.get_concept_ids() == list(ids.values())
    assert [t.id for t in c.get_top_concepts()] == [ids["Mammals"], ids["Birds"]]
    assert c.get_parent_id(ids["Dogs"]) == c.get_parent_id(ids["Cats"]) == ids["Mammals"]
    assert c.get_concept(ids["Mammals"]).narrower == [ids["Dogs"], ids["Cats"]]

    shared = NativeRdmCollection.from_nested_labels("S", {"A": {"Other": None}, "B": {"Other": None}}, id=NS)
    other = v5(NS, "Other")
    assert len(shared) == 3 and shared.get_parent_id(other) == v5(NS, "B")
    assert shared.get_concept(v5(NS, "A")).narrower == [other] == shared.get_concept(v5(NS, "B")).narrower

    leaves = NativeRdmCollection.from_nested_labels("L", {"a": 5, "b": ["x"], "c": {}, "d": "e"}, id=NS)
    assert len(leaves) == 4 and len(leaves.get_top_concepts()) == 4
    with pytest.raises(TypeError, match="^argument 'structure': "):
        NativeRdmCollection.from_nested_labels("L", [("a", None)], id=NS)
    with pytest.raises(TypeError) as info:
        NativeRdmCollection.from_nested_labels("L", {"a": {(1, 2): None}}, id=NS)
    assert info.value.args == (BAD_LABEL,)


def test_add_concept_and_value_lookups():
    c = NativeRdmCollection("col")
    concept = NativeRdmConcept("c1", {"en": "Dog"})
    assert c.add_concept(concept) is None
    v = value_id("c1", "Dog", "en")
    assert c.get_value_by_id(v) == {"id": v, "value": "Dog", "conceptId": "c1", "language": "en"}
    assert list(c.get_value_by_id(v)) == ["id", "value", "conceptId", "language"]
    assert c.has_value(v) and c.get_value_ids() == [v] and c.get_concept_id_for_value(v) == "c1"
    assert c.get_concept_id_for_value("nope") is None
    assert concept.to_dict()["pref_label"]["en"]["id"] == "__pending__"
    stored = c.get_concept("c1")
    assert stored is not concept and stored.to_dict()["pref_label"]["en"]["id"] == v
    assert repr(stored).endswith('concept_id: "c1", language: "en" }})')
    for bad in ("c1", None, NativeRdmCollection("x")):
        with pytest.raises(TypeError, match="^argument 'concept': .* cannot be converted to 'NativeRdmConcept'"):
            c.add_concept(bad)


def test_find_and_search():
    c = NativeRdmCollection(NS)
    dog = c.add_from_label("Dog")
    hund = c.add_from_label({"de": "Dog"})
    cat = c.add_from_label({"en": "Cat", "de": "Katze"})
    assert c.find_by_label(" dog ") is None
    assert [x.id for x in c.find_all_by_label("dog")] == [dog, hund]
    assert c.find_by_label(" CAT ").id == cat
    assert c.find_by_label("katze").id == cat
    assert c.find_by_label("Ca") is None and c.find_all_by_label("nothing") == []
    assert [x.id for x in c.search("do")] == [dog]
    assert [x.id for x in c.search("DO", language="de")] == [hund]
    assert [x.id for x in c.search("kat", "de")] == [cat]
    assert c.search("kat") == [] and c.search("x", None) == []
    # Lookups follow a concept replaced after earlier lookups.
    assert c.add_from_label("Cow", id=dog) == dog
    assert c.find_by_label("DOG").id == hund and c.find_by_label("cow").id == dog
    assert [x.id for x in c.find_all_by_label("cow ")] == [dog]
    solo = NativeRdmCollection(NS)
    solo.add_from_label("Dog")
    assert solo.find_by_label("dog").pref_label == {"en": "Dog"}
    assert solo.search("do", "de") == []


# ---------------------------------------------------------------------------
# Bounded recursion over Python input


def deep_dict(depth):
    root = current = {}
    for _ in range(depth):
        nxt = {}
        current["k"] = nxt
        current = nxt
    return root


def test_self_referencing_and_deep_structures_raise():
    looped = {}
    looped["A"] = looped
    with pytest.raises(RecursionError):
        NativeRdmCollection.from_nested_labels("L", looped, id=NS)
    with pytest.raises(RecursionError):
        NativeRdmCollection.from_nested_labels("L", deep_dict(100_000), id=NS)
    # A raised interpreter limit still meets the fixed bound, not the C stack.
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(1_000_000)
    try:
        with pytest.raises(RecursionError):
            NativeRdmCollection.from_nested_labels("L", deep_dict(100_000), id=NS)
    finally:
        sys.setrecursionlimit(limit)
    # Moderate nesting works.
    assert len(NativeRdmCollection.from_nested_labels("L", deep_dict(200), id=NS)) == 1


def test_recursive_label_arguments_raise_type_error():
    deep = []
    for _ in range(100_000):
        deep = [deep]
    looped = {}
    looped["en"] = looped
    c = NativeRdmCollection(NS)
    parent = c.add_from_label("P")
    for label in (deep, looped):
        for call in (
            lambda: c.add_from_label(label),
            lambda: c.add_child_from_label(parent, label),
            lambda: NativeRdmConcept.from_label("x", label),
        ):
            with pytest.raises(TypeError):
                call()
    assert len(c) == 1


# Each method's text signature as the interpreter reports it on the class (the
# instance a method is called on is positional-only there), and the first line
# of its doc.
METHODS = [
    (NativeRdmConcept, "from_label", "(id, label)", "Create a concept from an ID and a label."),
    (NativeRdmConcept, "get_label", "(self, /, language)", "Get preferred label for a language"),
    (NativeRdmConcept, "to_dict", "(self, /)", "Convert to Python dict"),
    (
        NativeRdmCollection,
        "from_labels",
        "(name, labels, id=None, node_type=None)",
        "Create a collection from a name and list of labels.",
    ),
    (
        NativeRdmCollection,
        "from_nested_labels",
        "(name, structure, id=None, node_type=None)",
        "Create a hierarchical collection from a nested dictionary structure.",
    ),
    (NativeRdmCollection, "add_concept", "(self, /, concept)", "Add a concept to the collection"),
    (
        NativeRdmCollection,
        "add_from_label",
        "(self, /, label, id=None)",
        "Add a concept from a label, optionally auto-generating the ID.",
    ),
    (
        NativeRdmCollection,
        "add_child_from_label",
        "(self, /, parent_id, label, id=None)",
        "Add a child concept under an existing parent concept.",
    ),
    (NativeRdmCollection, "get_concept", "(self, /, concept_id)", "Look up a concept by ID"),
    (NativeRdmCollection, "has_concept", "(self, /, concept_id)", "Check if concept exists in collection"),
    (
        NativeRdmCollection,
        "get_parent_id",
        "(self, /, concept_id)",
        "Get the first parent ID for a concept (from broader field)",
    ),
    (NativeRdmCollection, "get_value_by_id", "(self, /, value_id)", "Look up a value by its VALUE ID"),
    (NativeRdmCollection, "get_concept_id_for_value", "(self, /, value_id)", "Get concept ID from value ID"),
    (NativeRdmCollection, "has_value", "(self, /, value_id)", "Check if a value ID exists in this collection"),
    (NativeRdmCollection, "get_value_ids", "(self, /)", "Get all value IDs in this collection"),
    (NativeRdmCollection, "get_concept_ids", "(self, /)", "Get all concept IDs"),
    (NativeRdmCollection, "get_top_concepts", "(self, /)", "Get top-level concepts"),
    (
        NativeRdmCollection,
        "search",
        "(self, /, query, language=None)",
        "Search concepts by label (case-insensitive prefix match)",
    ),
    (
        NativeRdmCollection,
        "find_by_label",
        "(self, /, label)",
        "Find a concept by exact label match (case-insensitive)",
    ),
    (
        NativeRdmCollection,
        "find_all_by_label",
        "(self, /, label)",
        "Find a concept by exact label match, returning all matches",
    ),
]


@pytest.mark.parametrize("cls, name, signature, doc", METHODS)
def test_method_signatures_and_docs(cls, name, signature, doc):
    method = getattr(cls, name)
    assert str(inspect.signature(method)) == signature
    assert method.__doc__.split("\n")[0] == doc
