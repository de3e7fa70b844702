"""Graph, widget and datatype registry functions."""

import copy
import json
import subprocess
import sys
import textwrap

import pytest

import brintel

DESCRIPTOR_FUNCTION_ID = "60000000-0000-0000-0000-000000000001"

# Data packages kept beside the graphs whose envelope holds no graph.
EMPTY_ENVELOPES = {
    "arches__arches__db__schemes__arches_test_scheme.json",
    "arches__tests__fixtures__data__json__example_source_business_data.json",
    "arches__tests__fixtures__data__json__example_source_reference_data.json",
}


def node(nodeid, name, nodegroup_id, alias, datatype="string"):
    return {
        "nodeid": nodeid,
        "name": name,
        "datatype": datatype,
        "graph_id": "g-1",
        "nodegroup_id": nodegroup_id,
        "alias": alias,
        "config": {"zeta": [1, {"b": None, "a": 2.5}], "alpha": "\u00e9\n"},
        "isrequired": False,
    }


def small_graph(graphid="g-1", name="Small"):
    root = node("root", "Root", None, "root", datatype="semantic")
    return {
        "graphid": graphid,
        "name": {"en": name},
        "root": root,
        "nodes": [
            root,
            node("n-name", "Name", "ng-1", "name"),
            node("n-date", "Date", "ng-1", "date", datatype="date"),
            node("n-other", "Other", "ng-2", "other"),
        ],
        "nodegroups": [
            {"nodegroupid": "ng-1", "cardinality": "n"},
            {"nodegroupid": "ng-2", "cardinality": "1"},
        ],
        "edges": [
            {"edgeid": "e1", "domainnode_id": "root", "rangenode_id": "n-name", "graph_id": graphid},
            {"edgeid": "e2", "domainnode_id": "root", "rangenode_id": "n-other", "graph_id": graphid},
            {"edgeid": "e3", "domainnode_id": "n-name", "rangenode_id": "n-date", "graph_id": graphid},
        ],
        "relatable_resource_model_ids": [],
    }


def reversed_keys(value):
    """The same JSON with every object's keys in reverse order."""
    if isinstance(value, dict):
        return {k: reversed_keys(value[k]) for k in sorted(value, reverse=True)}
    if isinstance(value, list):
        return [reversed_keys(v) for v in value]
    return value


def assert_sorted_at_every_depth(text):
    def check(pairs):
        keys = [k.encode("utf-8") for k, _ in pairs]
        assert keys == sorted(keys), keys
        return dict(pairs)

    json.loads(text, object_pairs_hook=check)


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)


def descriptor_types(graph_id):
    doc = json.loads(brintel.get_graph_json(graph_id))
    bindings = [b for b in doc.get("functions_x_graphs") or [] if b["function_id"] == DESCRIPTOR_FUNCTION_ID]
    return bindings[0]["config"]["descriptor_types"] if bindings else None


# ---------------------------------------------------------------------------
# Arguments


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: brintel.register_graph(), "register_graph() missing 1 required positional argument: 'graph_json'"),
        (lambda: brintel.register_graph("{}", "{}"), "register_graph() takes 1 positional arguments but 2 were given"),
        (lambda: brintel.register_graph(graph="{}"), "register_graph() got an unexpected keyword argument 'graph'"),
        (lambda: brintel.register_graph(b"{}"), "argument 'graph_json': 'bytes' object cannot be converted to 'str'"),
        (lambda: brintel.register_graph({}), "argument 'graph_json': 'dict' object cannot be converted to 'str'"),
        (lambda: brintel.get_graph_json(None), "argument 'graph_id': 'NoneType' object cannot be converted to 'str'"),
        (
            lambda: brintel.set_descriptor_template("g"),
            "set_descriptor_template() missing 2 required positional arguments: "
            "'descriptor_type' and 'string_template'",
        ),
        (
            lambda: brintel.set_descriptor_template("g", "name", string_template=None),
            "argument 'string_template': 'NoneType' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.register_widget("id", "w", "string"),
            "register_widget() missing 1 required positional argument: 'default_config_json'",
        ),
        (
            lambda: brintel.register_widget("id", "w", "string", "{}", "x"),
            "register_widget() takes 4 positional arguments but 5 were given",
        ),
        (
            lambda: brintel.register_widget_for_datatype("a", widget_name=1),
            "argument 'widget_name': 'int' object cannot be converted to 'str'",
        ),
        (lambda: brintel.is_list_datatype(1), "argument 'datatype': 'int' object cannot be converted to 'str'"),
        (lambda: brintel.list_datatypes("x"), None),
        (lambda: brintel.widget_mappings(datatype="x"), None),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    if message is not None:
        assert info.value.args == (message,)


@pytest.mark.parametrize(
    "name, doc",
    [
        ("register_graph", "Register a graph in the core registry for batch_merge_resources descriptor computation"),
        ("get_graph_json", "Get the JSON representation of a registered graph."),
        ("get_graph_schema", "Get a simplified schema view of a registered graph showing node aliases and structure."),
        ("set_descriptor_template", "Set a descriptor template on a registered graph."),
        ("register_list_datatype", "Register a datatype as a list type."),
        ("is_list_datatype", "Check if a datatype is a registered list type."),
        ("list_datatypes", "Get all registered list datatypes."),
        ("register_widget_for_datatype", "Register a widget mapping for a datatype."),
        ("get_widget_for_datatype", "Get the registered widget name for a datatype."),
        ("register_widget", "Register a widget definition."),
        ("registered_widgets", "Get all registered widget names."),
        ("widget_mappings", "Get all registered widget mappings (datatype -> widget_name)."),
    ],
)
def test_docs(name, doc):
    assert getattr(brintel, name).__doc__ == doc


def test_keywords_fill_parameters():
    brintel.register_widget(widget_id="kw-id", widget_name="kw-widget", datatype="string", default_config_json="{}")
    assert "kw-widget" in brintel.registered_widgets()
    assert brintel.is_list_datatype(datatype="concept-list") is True


# ---------------------------------------------------------------------------
# Datatype and widget registries


def test_fresh_process_registries():
    result = run_python("""
        import brintel, json
        print(json.dumps([sorted(brintel.list_datatypes()), brintel.is_list_datatype("concept-list"),
                          brintel.get_widget_for_datatype("string"), brintel.widget_mappings(),
                          brintel.registered_widgets()]))
    """)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout) == [
        ["concept-list", "domain-value-list", "resource-instance-list"],
        True,
        None,
        [],
        [],
    ]


def test_list_datatypes():
    assert brintel.is_list_datatype("test-list-type") is False
    assert brintel.register_list_datatype("test-list-type") is None
    brintel.register_list_datatype("test-list-type")
    assert brintel.is_list_datatype("test-list-type") is True
    names = brintel.list_datatypes()
    assert all(type(n) is str for n in names)
    assert names.count("test-list-type") == 1
    assert {"concept-list", "resource-instance-list", "domain-value-list"} <= set(names)
    assert brintel.is_list_datatype("Concept-List") is False


def test_widget_mappings_replace_and_come_as_tuples():
    assert brintel.get_widget_for_datatype("test-dt") is None
    assert brintel.register_widget_for_datatype("test-dt", "w1") is None
    brintel.register_widget_for_datatype("test-dt", "w2")
    assert brintel.get_widget_for_datatype("test-dt") == "w2"
    pairs = [p for p in brintel.widget_mappings() if p[0] == "test-dt"]
    assert pairs == [("test-dt", "w2")]
    assert all(type(p) is tuple and len(p) == 2 for p in brintel.widget_mappings())
    # Names are not checked against the widget registry.
    brintel.register_widget_for_datatype("", "no such widget")
    assert brintel.get_widget_for_datatype("") == "no such widget"


@pytest.mark.parametrize("config", ['{"x": 1}', "not json", "", "[1, 2]"])
def test_register_widget_accepts_any_config_text(config):
    name = "test-widget " + config
    assert brintel.register_widget("id", name, "string", config) is None
    brintel.register_widget("other id", name, "number", "{}")
    assert brintel.registered_widgets().count(name) == 1


# ---------------------------------------------------------------------------
# Graph registry


def test_register_graph_plain_and_envelope():
    assert brintel.register_graph(json.dumps(small_graph("g-plain"))) == "g-plain"
    second = small_graph("g-second")
    envelope = {"graph": [small_graph("g-env"), second]}
    assert brintel.register_graph(json.dumps(envelope)) == "g-env"
    with pytest.raises(ValueError):
        brintel.get_graph_json("g-second")


def test_reregistering_replaces_the_graph():
    brintel.register_graph(json.dumps(small_graph("g-replace", name="First")))
    assert json.loads(brintel.get_graph_json("g-replace"))["name"] == {"en": "First"}
    brintel.register_graph(json.dumps(small_graph("g-replace", name="Second")))
    assert json.loads(brintel.get_graph_json("g-replace"))["name"] == {"en": "Second"}


@pytest.mark.parametrize(
    "kind, replace, changed",
    [
        (
            "register",
            lambda gid: brintel.register_graph(json.dumps(small_graph(gid, name="Second"))),
            lambda doc: doc["name"] == {"en": "Second"},
        ),
        (
            "envelope",
            lambda gid: brintel.register_graph(json.dumps({"graph": [small_graph(gid, name="Enveloped")]})),
            lambda doc: doc["name"] == {"en": "Enveloped"},
        ),
        (
            "template",
            lambda gid: brintel.set_descriptor_template(gid, "name", "<Name>"),
            lambda doc: len(doc["functions_x_graphs"]) == 1,
        ),
    ],
    ids=lambda p: p if isinstance(p, str) else "",
)
def test_graph_json_follows_each_replacement(kind, replace, changed):
    # The text handed out is kept with the registered graph: asked before the
    # graph exists it is refused (nothing kept), asked twice it is the same,
    # and every way of replacing the graph gives the new graph's text.
    gid = "g-json-kept-" + kind
    with pytest.raises(ValueError):
        brintel.get_graph_json(gid)
    brintel.register_graph(json.dumps(small_graph(gid, name="First")))
    first = brintel.get_graph_json(gid)
    assert brintel.get_graph_json(gid) == first
    assert json.loads(first)["name"] == {"en": "First"}
    replace(gid)
    second = brintel.get_graph_json(gid)
    assert second != first and changed(json.loads(second))
    assert brintel.get_graph_json(gid) == second
    # Registering the first graph again gives its text again, byte for byte.
    brintel.register_graph(json.dumps(small_graph(gid, name="First")))
    assert brintel.get_graph_json(gid) == first


@pytest.mark.parametrize(
    "text, message",
    [
        ('{"graph": []}', "Failed to parse graph: No graphs found in JSON"),
        ("", "Failed to parse graph: Failed to parse JSON: EOF while parsing a value at line 1 column 0"),
        ('{"graphid": "g-bad"', None),
        ('{"graphid": "g-bad", "name": {"en": "x"}}', None),
        ("[]", None),
    ],
)
def test_register_graph_parse_failures(text, message):
    brintel.register_graph(json.dumps(small_graph("g-bad", name="Kept")))
    with pytest.raises(ValueError) as info:
        brintel.register_graph(text)
    if message is not None:
        assert info.value.args == (message,)
    assert info.value.args[0].startswith("Failed to parse graph: ")
    assert json.loads(brintel.get_graph_json("g-bad"))["name"] == {"en": "Kept"}


def test_unknown_graph_errors():
    message = "Graph 'g-unknown\u00e9' not registered. Call register_graph() first."
    with pytest.raises(ValueError) as info:
        brintel.get_graph_json("g-unknown\u00e9")
    assert info.value.args == (message,)
    with pytest.raises(KeyError) as info:
        brintel.get_graph_schema("g-unknown\u00e9")
    assert info.value.args == (message,)
    with pytest.raises(ValueError) as info:
        brintel.set_descriptor_template("g-unknown\u00e9", "name", "<Name>")
    assert info.value.args == ("Graph 'g-unknown\u00e9' not found in registry",)


def test_graph_json_format():
    graph = small_graph("g-format")
    brintel.register_graph(json.dumps(graph))
    text = brintel.get_graph_json("g-format")
    assert not text.endswith("\n")
    assert text == brintel.get_graph_json("g-format")
    assert_sorted_at_every_depth(text)
    # Two-space indent, "key": value, {} and [] for empty containers, non-ASCII as is.
    assert text == json.dumps(json.loads(text), indent=2, sort_keys=True, ensure_ascii=False)
    assert '\n  "edges": [\n    {\n      "' in text
    assert '"relatable_resource_model_ids": []' in text
    assert '"alpha": "\u00e9\\n"' in text
    # Input key order does not matter.
    brintel.register_graph(json.dumps(reversed_keys(graph)))
    assert brintel.get_graph_json("g-format") == text


def test_graph_schema():
    brintel.register_graph(json.dumps(small_graph("g-schema")))
    assert brintel.get_graph_schema("g-schema") == {
        "name": {
            "datatype": "string",
            "nodeid": "n-name",
            "children": {"date": {"datatype": "date", "nodeid": "n-date"}},
        },
        "other": {"datatype": "string", "nodeid": "n-other"},
    }


# ---------------------------------------------------------------------------
# Descriptor templates


def test_set_descriptor_template_replaces_with_changed_copy():
    brintel.register_graph(json.dumps(small_graph("g-descr")))
    before = json.loads(brintel.get_graph_json("g-descr"))
    assert brintel.set_descriptor_template("g-descr", "name", "<Name> (<Date>)") is None
    after = json.loads(brintel.get_graph_json("g-descr"))
    assert descriptor_types("g-descr") == {"name": {"nodegroup_id": "ng-1", "string_template": "<Name> (<Date>)"}}
    rest = copy.deepcopy(after)
    del rest["functions_x_graphs"]
    assert rest == before
    brintel.set_descriptor_template(graph_id="g-descr", descriptor_type="slug", string_template="<Other>")
    types = descriptor_types("g-descr")
    assert set(types) == {"name", "slug"}
    assert len(json.loads(brintel.get_graph_json("g-descr"))["functions_x_graphs"]) == 1


@pytest.mark.parametrize(
    "template, message",
    [
        ("no placeholders", "Template 'no placeholders' has no <Node Name> placeholders"),
        ("<Missing>", "Node 'Missing' from template not found in graph"),
        ("<Root>", "Node 'Root' has no nodegroup_id"),
        ("<Name> <Other>", None),
    ],
)
def test_set_descriptor_template_failure_keeps_registered_graph(template, message):
    brintel.register_graph(json.dumps(small_graph("g-descr-fail")))
    brintel.set_descriptor_template("g-descr-fail", "name", "<Name>")
    before = brintel.get_graph_json("g-descr-fail")
    with pytest.raises(ValueError) as info:
        brintel.set_descriptor_template("g-descr-fail", "name", template)
    if message is not None:
        assert info.value.args == (message,)
    assert brintel.get_graph_json("g-descr-fail") == before


# ---------------------------------------------------------------------------
# Real graphs


def test_corpus_graph(corpus_graph):
    text = corpus_graph.read_text(encoding="utf-8")
    if corpus_graph.name in EMPTY_ENVELOPES:
        with pytest.raises(ValueError) as info:
            brintel.register_graph(text)
        assert info.value.args == ("Failed to parse graph: No graphs found in JSON",)
        return
    graph_id = brintel.register_graph(text)
    doc = json.loads(text)
    first = doc["graph"][0] if "graph" in doc and "graphid" not in doc else doc
    assert graph_id == first["graphid"]

    out = brintel.get_graph_json(graph_id)
    assert_sorted_at_every_depth(out)
    assert out == json.dumps(json.loads(out), indent=2, sort_keys=True, ensure_ascii=False)
    written = json.loads(out)
    assert written["graphid"] == graph_id
    assert len(written["nodes"]) == len(first["nodes"])
    # What the module writes reads back to the same graph.
    assert brintel.register_graph(out) == graph_id
    assert brintel.get_graph_json(graph_id) == out
    assert isinstance(brintel.get_graph_schema(graph_id), dict)
    # Every key of the export comes back with its value, but the keys the
    # records do not have.
    assert not lost_from_graph(first, written)


# Keys of Arches graph exports that the graph's records do not have, by record.
NOT_KEPT = {
    "graph": {
        "forms",
        "forms_x_cards",
        "reports",
        "functions",
        "isactive",
        "mapfeaturecolor",
        "maplinewidth",
        "mappointsize",
        "domain_connections",
        "topnode",
    },
    "nodes": {"functions"},
    "cards": {"functions", "itemtext"},
    "cards_x_nodes_x_widgets": {"functions"},
}
# The records listed in a graph, each found again by its id.
RECORD_LISTS = {
    "nodes": "nodeid",
    "edges": "edgeid",
    "nodegroups": "nodegroupid",
    "cards": "cardid",
    "cards_x_nodes_x_widgets": "id",
    "functions_x_graphs": "id",
}


def same_value(given, written):
    """Whether a written value is the given one: a null may come back as an
    empty value, a plain text as a translatable string of one language."""
    if given == written:
        return True
    if given is None:
        return written in ({}, "", {"en": ""})
    if isinstance(given, str):
        return written == {"en": given}
    if isinstance(given, dict) and isinstance(written, dict):
        return all(same_value(v, written.get(k)) for k, v in given.items())
    return False


def lost_from_record(kind, given, written):
    return [
        (kind, key, str(value)[:80])
        for key, value in given.items()
        if key not in NOT_KEPT.get(kind, ())
        and key not in RECORD_LISTS
        and key != "root"
        and not (value is None and key not in written)
        and not same_value(value, written.get(key))
    ]


def lost_from_graph(given, written):
    lost = lost_from_record("graph", given, written)
    lost += lost_from_record("nodes", given["root"], written["root"])
    for kind, id_key in RECORD_LISTS.items():
        by_id = {r[id_key]: r for r in written.get(kind) or ()}
        for record in given.get(kind) or ():
            lost += lost_from_record(kind, record, by_id.get(record[id_key], {}))
    return lost[:5]
