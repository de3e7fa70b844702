"""Node configuration classes: the manager over a graph's node settings, the
four kinds of configuration and the domain option, on small fixtures and on
every real graph of the corpus."""

import json

import pytest

from brintel import (
    NativeNodeConfigBoolean,
    NativeNodeConfigConcept,
    NativeNodeConfigDomain,
    NativeNodeConfigManager,
    NativeNodeConfigReference,
    NativeStaticDomainValue,
)

CLASSES = [
    (
        NativeStaticDomainValue,
        "(id, selected, text)",
        "Python wrapper for StaticDomainValue",
        lambda: NativeStaticDomainValue("o", False, {}),
    ),
    (NativeNodeConfigBoolean, "(true_label, false_label)", "", lambda: NativeNodeConfigBoolean({}, {})),
    (NativeNodeConfigConcept, "(rdm_collection)", "", lambda: NativeNodeConfigConcept("c")),
    (
        NativeNodeConfigReference,
        "(controlled_list, rdm_collection, multi_value)",
        "",
        lambda: NativeNodeConfigReference("", "", False),
    ),
    (NativeNodeConfigDomain, "(options)", "", lambda: NativeNodeConfigDomain([])),
    (NativeNodeConfigManager, "()", "", NativeNodeConfigManager),
]


def node(nodeid, datatype, config):
    return {"nodeid": nodeid, "name": nodeid, "datatype": datatype, "graph_id": "g", "config": config}


def graph_json(*nodes):
    return json.dumps({"graphid": "g", "name": "G", "root": node("root", "semantic", {}), "nodes": list(nodes)})


# ---------------------------------------------------------------------------
# The classes


@pytest.mark.parametrize("cls, signature, doc, make", CLASSES, ids=[c[0].__name__ for c in CLASSES])
def test_class_shape(cls, signature, doc, make):
    assert cls.__text_signature__ == signature
    assert cls.__doc__ == doc
    assert cls.__module__ == "brintel"
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    obj = make()
    with pytest.raises(AttributeError):
        obj.anything = 1
    assert obj != make()


@pytest.mark.parametrize(
    "obj, name",
    [
        (NativeStaticDomainValue("o", False, {}), "id"),
        (NativeStaticDomainValue("o", False, {}), "text"),
        (NativeNodeConfigBoolean({}, {}), "true_label"),
        (NativeNodeConfigConcept("c"), "rdm_collection"),
        (NativeNodeConfigReference("", "", False), "multi_value"),
        (NativeNodeConfigDomain([]), "options"),
    ],
)
def test_properties_are_read_only(obj, name):
    with pytest.raises(AttributeError):
        setattr(obj, name, getattr(obj, name))


def test_domain_value():
    option = NativeStaticDomainValue(id="o1", selected=True, text={"en": "Red", "de": "Rot"})
    assert (option.id, option.selected, option.text) == ("o1", True, {"en": "Red", "de": "Rot"})
    assert option.lang("de") == "Rot"
    assert option.lang("fr") == "Red"
    assert str(option) == "Red"
    assert repr(option) == 'NativeStaticDomainValue(id=o1, text={"de": "Rot", "en": "Red"})'
    assert option.to_dict() == {"id": "o1", "selected": True, "text": {"de": "Rot", "en": "Red"}}
    assert list(option.to_dict()) == ["id", "selected", "text"]

    empty = NativeStaticDomainValue("o2", False, {})
    assert str(empty) == ""
    assert empty.lang("en") is None
    assert empty.to_dict() == {"id": "o2", "selected": False, "text": {}}
    # Neither English nor the language asked for: the first language in code order.
    other = NativeStaticDomainValue("o3", False, {"fr": "Rouge", "cy": "Coch"})
    assert other.lang("de") == "Coch" and str(other) == "Coch"
    quoted = NativeStaticDomainValue('a"b', False, {"en": 'say "hi"\n'})
    assert repr(quoted) == 'NativeStaticDomainValue(id=a"b, text={"en": "say \\"hi\\"\\n"})'


@pytest.mark.parametrize(
    "labels, value, language, expected",
    [
        (({"en": "Yes"}, {"en": "No"}), True, "fr", "Yes"),
        (({"en": "Yes"}, {"en": "No"}), False, "en", "No"),
        (({"en": "Yes", "fr": "Oui"}, {}), True, "fr", "Oui"),
        (({"fr": "Oui"}, {}), True, "de", "Oui"),
        (({}, {}), True, "en", None),
        (({"en": "Yes"}, {}), False, "en", None),
    ],
)
def test_boolean_get_label(labels, value, language, expected):
    config = NativeNodeConfigBoolean(*labels)
    assert config.get_label(value, language) == expected
    assert config.get_label(value=value, language=language) == expected


@pytest.mark.parametrize(
    "controlled_list, rdm_collection, expected",
    [("", "", None), ("", "rdm", "rdm"), ("list", "", "list"), ("list", "rdm", "list")],
)
def test_reference_collection_id(controlled_list, rdm_collection, expected):
    config = NativeNodeConfigReference(controlled_list, rdm_collection, True)
    assert (config.controlled_list, config.rdm_collection, config.multi_value) == (
        controlled_list,
        rdm_collection,
        True,
    )
    assert config.get_collection_id() == expected


def test_domain_config():
    first = NativeStaticDomainValue("a", False, {"en": "A"})
    chosen = NativeStaticDomainValue("b", True, {"en": "B"})
    also = NativeStaticDomainValue("c", True, {"en": "C"})
    domain = NativeNodeConfigDomain((first, chosen, also))
    assert [o.id for o in domain.options] == ["a", "b", "c"]
    assert domain.get_selected().id == "b"
    assert domain.value_from_id("c").text == {"en": "C"}
    assert domain.value_from_id("z") is None
    assert domain.get_option_ids() == ["a", "b", "c"]
    empty = NativeNodeConfigDomain([])
    assert empty.options == [] and empty.get_selected() is None and empty.get_option_ids() == []


def test_values_are_copies():
    text = {"en": "Red"}
    option = NativeStaticDomainValue("o", False, text)
    text["en"] = "changed"
    option.text["en"] = "changed"
    assert option.text == {"en": "Red"}

    config = NativeNodeConfigBoolean({"en": "Yes"}, {"en": "No"})
    config.true_label["en"] = "changed"
    config.false_label.clear()
    assert (config.true_label, config.false_label) == ({"en": "Yes"}, {"en": "No"})

    options = [option]
    domain = NativeNodeConfigDomain(options)
    options.clear()
    domain.options.clear()
    assert domain.options[0] is not domain.options[0]
    assert domain.get_option_ids() == ["o"]


@pytest.mark.parametrize(
    "make, message",
    [
        (
            lambda: NativeStaticDomainValue("o", 1, {}),
            "argument 'selected': 'int' object cannot be converted to 'bool'",
        ),
        (
            lambda: NativeStaticDomainValue("o", None, {}),
            "argument 'selected': 'NoneType' object cannot be converted to 'bool'",
        ),
        (lambda: NativeStaticDomainValue(1, False, {}), "argument 'id': 'int' object cannot be converted to 'str'"),
        (
            lambda: NativeStaticDomainValue("o", False, [("en", "x")]),
            "argument 'text': 'list' object cannot be converted to 'dict'",
        ),
        (
            lambda: NativeStaticDomainValue("o", False, {"en": 1}),
            "argument 'text': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: NativeStaticDomainValue("o", False, {1: "x"}),
            "argument 'text': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: NativeNodeConfigBoolean({"en": None}, {}),
            "argument 'true_label': 'NoneType' object cannot be converted to 'str'",
        ),
        (
            lambda: NativeNodeConfigBoolean({}, "No"),
            "argument 'false_label': 'str' object cannot be converted to 'dict'",
        ),
        (
            lambda: NativeNodeConfigConcept(None),
            "argument 'rdm_collection': 'NoneType' object cannot be converted to 'str'",
        ),
        (
            lambda: NativeNodeConfigReference("", "", 0),
            "argument 'multi_value': 'int' object cannot be converted to 'bool'",
        ),
        (lambda: NativeNodeConfigDomain("ab"), "argument 'options': 'str' object cannot be converted to 'Sequence'"),
        (
            lambda: NativeNodeConfigDomain([{"id": "a"}]),
            "argument 'options': 'dict' object cannot be converted to 'NativeStaticDomainValue'",
        ),
        (
            lambda: NativeNodeConfigDomain(None),
            "argument 'options': 'NoneType' object cannot be converted to 'Sequence'",
        ),
        (
            lambda: NativeNodeConfigBoolean({}),
            "NativeNodeConfigBoolean.__new__() missing 1 required positional argument: 'false_label'",
        ),
        (
            lambda: NativeNodeConfigManager("g"),
            "NativeNodeConfigManager.__new__() takes 0 positional arguments but 1 was given",
        ),
        (
            lambda: NativeNodeConfigBoolean({}, {}).get_label(1, "en"),
            "argument 'value': 'int' object cannot be converted to 'bool'",
        ),
        (
            lambda: NativeNodeConfigManager().load_graph_json(b"{}"),
            "argument 'graph_json': 'bytes' object cannot be converted to 'str'",
        ),
        (
            lambda: NativeNodeConfigManager().get_domain(None),
            "argument 'nodeid': 'NoneType' object cannot be converted to 'str'",
        ),
        (
            lambda: NativeNodeConfigManager().lookup_domain_value("n"),
            "NativeNodeConfigManager.lookup_domain_value() missing 1 required positional argument: 'value_id'",
        ),
        (
            lambda: NativeNodeConfigManager().has_config(node="n"),
            "NativeNodeConfigManager.has_config() got an unexpected keyword argument 'node'",
        ),
        (
            lambda: NativeNodeConfigDomain([]).value_from_id(7),
            "argument 'id': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: NativeStaticDomainValue("o", False, {}).lang(),
            "NativeStaticDomainValue.lang() missing 1 required positional argument: 'language'",
        ),
    ],
)
def test_argument_errors(make, message):
    with pytest.raises(TypeError) as info:
        make()
    assert info.value.args == (message,)


# ---------------------------------------------------------------------------
# The manager

FIXTURE = graph_json(
    node(
        "n-bool",
        "boolean",
        {
            "trueLabel": {"en": "Yes", "de": "Ja"},
            "falseLabel": {"en": "No"},
            "i18n_properties": ["trueLabel", "falseLabel"],
        },
    ),
    node("n-concepts", "concept-list", {"rdmCollection": "c-1"}),
    node(
        "n-domain",
        "domain-value-list",
        {
            "options": [
                {"id": "o-1", "selected": False, "text": {"en": "One"}},
                {"id": "o-2", "selected": True, "text": {"en": "Two", "de": "Zwei"}},
            ]
        },
    ),
    node("n-text", "string", {}),
)


def test_new_manager_is_empty():
    m = NativeNodeConfigManager()
    assert len(m) == 0
    assert not m.has_config("n-bool")
    for get in (m.get_boolean, m.get_concept, m.get_reference, m.get_domain, m.get_config_type):
        assert get("n-bool") is None
    assert m.lookup_domain_value("n-domain", "o-1") is None


def test_manager_over_a_graph():
    m = NativeNodeConfigManager()
    assert m.load_graph_json(FIXTURE) is None
    assert len(m) == 3
    assert [m.get_config_type(n) for n in ("n-bool", "n-concepts", "n-domain", "n-text", "root")] == [
        "boolean",
        "concept",
        "domain-value",
        None,
        None,
    ]
    assert not m.has_config("n-text")

    boolean = m.get_boolean("n-bool")
    assert isinstance(boolean, NativeNodeConfigBoolean)
    assert (boolean.true_label, boolean.false_label) == ({"en": "Yes", "de": "Ja"}, {"en": "No"})
    assert boolean.get_label(True, "de") == "Ja" and boolean.get_label(False, "de") == "No"
    assert m.get_concept("n-concepts").rdm_collection == "c-1"
    domain = m.get_domain("n-domain")
    assert domain.get_option_ids() == ["o-1", "o-2"]
    assert domain.get_selected().id == "o-2"
    assert m.lookup_domain_value("n-domain", "o-2").lang("de") == "Zwei"
    assert m.lookup_domain_value(nodeid="n-domain", value_id="o-3") is None

    # A getter of another kind answers None while the node does have a configuration.
    assert m.get_boolean("n-concepts") is None and m.has_config("n-concepts")
    assert m.get_domain("n-bool") is None
    assert m.lookup_domain_value("n-bool", "o-1") is None

    # The objects handed out are copies: clearing the manager leaves them whole.
    m.clear()
    assert len(m) == 0 and m.get_boolean("n-bool") is None
    assert boolean.true_label["en"] == "Yes" and domain.get_option_ids() == ["o-1", "o-2"]


def test_second_graph_replaces_shared_nodes_only():
    m = NativeNodeConfigManager()
    m.load_graph_json(FIXTURE)
    m.load_graph_json(
        graph_json(
            node("n-bool", "reference", {"controlledList": "l-1", "multiValue": True}), node("n-extra", "concept", {})
        )
    )
    assert len(m) == 4
    assert m.get_boolean("n-bool") is None
    reference = m.get_reference("n-bool")
    assert (reference.controlled_list, reference.rdm_collection, reference.multi_value) == ("l-1", "", True)
    assert m.get_concept("n-extra").rdm_collection == ""
    assert m.get_concept("n-concepts").rdm_collection == "c-1"


@pytest.mark.parametrize(
    "config, labels, options",
    [
        # Older exports write labels and option texts as plain strings: read as English.
        ({"trueLabel": "Yes", "falseLabel": "No"}, ({"en": "Yes"}, {"en": "No"}), None),
        ({"trueLabel": {"en": "Yes", "fr": 1}, "falseLabel": None}, ({}, {}), None),
        (
            {"options": [{"id": "a", "text": "Plain"}, {"id": "b", "text": {"en": "Map"}}]},
            None,
            [("a", {"en": "Plain"}), ("b", {"en": "Map"})],
        ),
        # One option that cannot be read leaves the node without options.
        ({"options": [{"id": "a", "text": {"en": "A"}}, {"text": {"en": "no id"}}]}, None, []),
        ({"options": [{"id": "a", "text": {"en": None}}]}, None, []),
        ({"options": [["a", True]]}, None, [("a", {})]),
        ({"options": "none"}, None, []),
    ],
)
def test_unusual_settings(config, labels, options):
    m = NativeNodeConfigManager()
    m.load_graph_json(graph_json(node("n", "boolean" if labels else "domain-value", config)))
    if labels:
        boolean = m.get_boolean("n")
        assert (boolean.true_label, boolean.false_label) == labels
    else:
        assert [(o.id, o.text) for o in m.get_domain("n").options] == options


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "Failed to parse graph: EOF while parsing a value at line 1 column 0"),
        ("not json", "Failed to parse graph: expected ident at line 1 column 2"),
        ("{}", None),
        # The {"graph": [...]} envelope of graph exports is not a graph object.
        (json.dumps({"graph": [json.loads(FIXTURE)]}), None),
    ],
)
def test_unreadable_graph_leaves_the_manager_unchanged(text, message):
    m = NativeNodeConfigManager()
    m.load_graph_json(graph_json(node("keep", "concept", {"rdmCollection": "c"})))
    with pytest.raises(ValueError) as info:
        m.load_graph_json(text)
    assert info.value.args[0].startswith("Failed to parse graph: ")
    if message is not None:
        assert info.value.args == (message,)
    assert len(m) == 1 and m.get_concept("keep").rdm_collection == "c"


# ---------------------------------------------------------------------------
# Real graphs


def graphs_of(path):
    """The graph objects of one corpus file."""
    doc = json.loads(path.read_text(encoding="utf-8"))
    return doc["graph"] if "graph" in doc and "graphid" not in doc else [doc]


def label_map(value):
    """What a label or option text reads as: a plain text is English."""
    if isinstance(value, str):
        return {"en": value}
    if isinstance(value, dict) and all(isinstance(v, str) for v in value.values()):
        return value
    return {}


def expected_options(options):
    if not isinstance(options, list):
        return []
    read = []
    for o in options:
        if not isinstance(o, dict) or not isinstance(o.get("id"), str):
            return []
        read.append((o["id"], o.get("selected", False), label_map(o.get("text", {}))))
    return read


def kinds_in(graph):
    """The configuration kinds a graph's nodes carry, with the older plain-string forms."""
    kinds = set()
    for n in graph["nodes"]:
        config, datatype = n.get("config") or {}, n["datatype"]
        if datatype == "boolean":
            kinds.add("boolean")
            if isinstance(config.get("trueLabel"), str):
                kinds.add("plain label")
        elif datatype in ("concept", "concept-list"):
            kinds.add("concept")
        elif datatype in ("domain-value", "domain-value-list"):
            kinds.add("domain-value")
            if any(isinstance(o, dict) and isinstance(o.get("text"), str) for o in config.get("options") or []):
                kinds.add("plain option")
        elif datatype == "reference":
            kinds.add("reference")
    return kinds


def test_corpus_graph_node_configuration(corpus_graph):
    """Every graph of a file loads (as the graph object, not the file's
    envelope) and each node's configuration reads as its settings say, with
    plain-string labels and option texts read as English."""
    for graph in graphs_of(corpus_graph):
        m = NativeNodeConfigManager()
        m.load_graph_json(json.dumps(graph))
        for n in graph["nodes"]:
            config, datatype, nodeid = n.get("config") or {}, n["datatype"], n["nodeid"]
            if datatype == "boolean":
                b = m.get_boolean(nodeid)
                assert (b.true_label, b.false_label) == (
                    label_map(config.get("trueLabel")),
                    label_map(config.get("falseLabel")),
                ), nodeid
                assert b.true_label and b.false_label, nodeid
            elif datatype in ("concept", "concept-list"):
                collection = config.get("rdmCollection")
                assert m.get_concept(nodeid).rdm_collection == (collection if isinstance(collection, str) else ""), (
                    nodeid
                )
            elif datatype in ("domain-value", "domain-value-list"):
                options = [(o.id, o.selected, o.text) for o in m.get_domain(nodeid).options]
                assert options == expected_options(config.get("options")), nodeid
                # No real option is lost: every listed option reads.
                assert len(options) == len(config.get("options") or []), nodeid
            elif datatype == "reference":
                r = m.get_reference(nodeid)
                assert r.controlled_list == config.get("controlledList", ""), nodeid
                assert r.multi_value == config.get("multiValue", False), nodeid
            else:
                assert not m.has_config(nodeid), nodeid


def test_corpus_carries_every_kind(corpus):
    """The real graphs above cover every kind, the older plain-string forms included."""
    kinds = set()
    for path in sorted((corpus / "arches" / "graph").glob("*.json")):
        for graph in graphs_of(path):
            kinds |= kinds_in(graph)
    assert kinds == {"boolean", "plain label", "concept", "domain-value", "plain option", "reference"}
