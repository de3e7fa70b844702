"""The graph mutator functions and extension mutations written in Python."""

import json
import re
import subprocess
import sys
import textwrap
import uuid

import pytest

import brintel

BASE = uuid.UUID("1a79f1c8-9505-4bea-a18e-28a053f725ca")

MODEL = {
    "graphid": "PG",
    "name": {"en": "Model"},
    "isresource": True,
    "root": {
        "nodeid": "root",
        "name": "Model",
        "alias": "model",
        "datatype": "semantic",
        "graph_id": "PG",
        "istopnode": True,
    },
    "nodes": [
        {
            "nodeid": "root",
            "name": "Model",
            "alias": "model",
            "datatype": "semantic",
            "graph_id": "PG",
            "istopnode": True,
        }
    ],
    "nodegroups": [],
    "edges": [],
}
MODEL_JSON = json.dumps(MODEL)


def add_node(alias, **extra):
    params = {
        "alias": alias,
        "name": alias.title(),
        "cardinality": "N",
        "datatype": "string",
        "ontology_class": "E41",
        "parent_property": "P1",
        "options": {},
    }
    params.update(extra)
    return {"AddNode": params}


def request(*mutations, options=None):
    r = {"mutations": list(mutations)}
    if options is not None:
        r["options"] = options
    return json.dumps(r)


def node_id(graph_id, key):
    return str(uuid.uuid5(uuid.uuid5(BASE, f"graph/{graph_id}"), key))


def test_apply_mutations_from_json():
    out = json.loads(
        brintel.apply_mutations_from_json(
            MODEL_JSON, request(add_node("name"), options={"autocreate_card": True, "autocreate_widget": True})
        )
    )
    node = out["nodes"][1]
    assert node["nodeid"] == node_id("PG", "node-name")
    assert node["alias"] == "name"
    assert out["nodegroups"] == [
        {"nodegroupid": node["nodeid"], "cardinality": "n", "parentnodegroup_id": None, "legacygroupid": None}
    ]
    assert out["cards"][0]["cardid"] == node_id("PG", "card-ng-" + node["nodeid"])
    binding = out["cards_x_nodes_x_widgets"][0]
    assert binding["widget_id"] == "10000000-0000-0000-0000-000000000001"
    assert binding["config"]["label"] == "Name"
    assert out["publication"]["graph_id"] == "PG"
    # Compact, in the records' field order.
    text = brintel.apply_mutations_from_json(MODEL_JSON, request())
    assert text.startswith('{"graphid":"PG","name":{"en":"Model"}')
    assert ": " not in text


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: brintel.apply_mutations_from_json("{", request()), "Failed to parse JSON: "),
        (lambda: brintel.apply_mutations_from_json('{"graph": []}', request()), "No graphs found in JSON"),
        (
            lambda: brintel.apply_mutations_from_json(MODEL_JSON, "{}"),
            "Failed to parse mutations JSON: missing field `mutations`",
        ),
        (
            lambda: brintel.apply_mutations_from_json(MODEL_JSON, request(add_node("model"))),
            "Alias already exists: model",
        ),
        (
            lambda: brintel.apply_mutations_from_json(
                MODEL_JSON, request({"Extension": {"name": "x.y", "params": {}}})
            ),
            "Extension mutation 'x.y' used but no registry provided",
        ),
        (
            lambda: brintel.apply_mutations_create(request(add_node("a"))),
            "No graph provided and first mutation is not CreateGraph",
        ),
        (lambda: brintel.apply_mutations_create(request(), None), "No graph provided and no mutations to apply"),
        (
            lambda: brintel.apply_mutations_create(
                request(
                    {"CreateGraph": {"name": "N", "is_resource": True, "root_alias": "n", "root_ontology_class": ""}}
                ),
                MODEL_JSON,
            ),
            "CreateGraph cannot be used when a graph already exists",
        ),
        (lambda: brintel.build_graph_from_instructions('{"instructions": []}'), "No instructions provided"),
        (lambda: brintel.build_graph_from_csv("action,subject\n"), "CSV missing 'object' column"),
        (
            lambda: brintel.build_graph_from_csv("action,subject,object\nload_graph,nowhere,\n"),
            "Graph 'nowhere' not found in registry. Call register_graph() first.",
        ),
    ],
)
def test_failures_raise_value_error(call, message):
    with pytest.raises(ValueError) as e:
        call()
    assert str(e.value).startswith(message)
    assert len(e.value.args) == 1


def batch_outcome(graph_json, mutations):
    """The batch's text with its publication stamp (which reads the clock) cut
    out, or its error's message."""
    try:
        return re.sub(r'"publication":\{[^{}]*\}', "", brintel.apply_mutations_from_json(graph_json, mutations))
    except ValueError as e:
        return f"ValueError: {e}"


@pytest.mark.parametrize(
    "mutations",
    [
        request(),
        request({"RenameGraph": {"name": {"en": 'Chained "model"'}, "author": "Bo"}}),
        request({"DeleteFunction": {"function_mapping_id": "absent"}}),
        request(add_node("chained"), options={"autocreate_card": True, "autocreate_widget": True}),
        request({"RenameGraph": 5}),
    ],
)
def test_batch_on_the_text_it_wrote_last(mutations):
    # Given back the text it wrote last, a batch gives what it gives on that
    # text once another batch has been written in between.
    last = brintel.apply_mutations_from_json(MODEL_JSON, request(add_node("first")))
    given_back = batch_outcome(last, mutations)
    brintel.apply_mutations_from_json(MODEL_JSON, request())
    assert given_back == batch_outcome(last, mutations)


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda: brintel.apply_mutations_from_json(1, "{}"),
            "argument 'graph_json': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.apply_mutations_create("{}", graph_json=b"{}"),
            "argument 'graph_json': 'bytes' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.build_graph_from_csv("", autocreate_card=1),
            "argument 'autocreate_card': 'int' object cannot be converted to 'bool'",
        ),
        (
            lambda: brintel.build_graph_from_csv("", autocreate_widget=None),
            "argument 'autocreate_widget': 'NoneType' object cannot be converted to 'bool'",
        ),
        (
            lambda: brintel.register_extension_mutation("n", len, conformance=None),
            "argument 'conformance': 'NoneType' object cannot be converted to 'str'",
        ),
        (lambda: brintel.generate_uuid_v5("graph"), "generate_uuid_v5() missing 1 required positional argument: 'key'"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(TypeError, match="^" + re.escape(message) + "$"):
        call()


def test_create_and_build():
    created = json.loads(
        brintel.apply_mutations_create(
            request(
                {
                    "CreateGraph": {
                        "name": "Person",
                        "is_resource": True,
                        "root_alias": "person",
                        "root_ontology_class": "E21",
                        "graph_id": "11111111-1111-4111-8111-111111111111",
                        "author": "Ann",
                    }
                },
                add_node("name"),
            )
        )
    )
    assert created["graphid"] == "11111111-1111-4111-8111-111111111111"
    assert created["author"] == "Ann"
    assert [n["alias"] for n in created["nodes"]] == ["person", "name"]
    assert created["cards"] == []  # no options: no automatic cards

    based = json.loads(brintel.apply_mutations_create(request(add_node("x")), graph_json=MODEL_JSON))
    assert based["nodes"][1]["alias"] == "x"

    built = json.loads(
        brintel.build_graph_from_instructions(
            json.dumps(
                {
                    "instructions": [
                        {"action": "create_model", "subject": "person", "params": {"name": "Person"}},
                        {
                            "action": "add_node",
                            "subject": "person",
                            "object": "name",
                            "params": {"datatype": "string", "cardinality": "n"},
                        },
                    ],
                    "options": {},
                }
            )
        )
    )
    assert [n["alias"] for n in built["nodes"]] == ["person", "name"]
    assert len(built["cards"]) == 1 and len(built["cards_x_nodes_x_widgets"]) == 1

    csv = (
        "\ufeffaction,subject,object,params.datatype,params.cardinality\r\n"
        "create_model,person,,,\r\nadd_node,person,name,string,n\r\n"
    )
    from_csv = json.loads(brintel.build_graph_from_csv(csv, autocreate_widget=False))
    assert [n["alias"] for n in from_csv["nodes"]] == ["person", "name"]
    assert len(from_csv["cards"]) == 1 and from_csv["cards_x_nodes_x_widgets"] == []


def test_generate_uuid_v5():
    assert brintel.generate_uuid_v5("graph", "node-x", "PG") == node_id("PG", "node-x")
    assert (
        brintel.generate_uuid_v5("graph", "k", None)
        == brintel.generate_uuid_v5("graph", "k")
        == str(uuid.uuid5(uuid.uuid5(BASE, "graph"), "k"))
    )
    assert brintel.generate_uuid_v5("graph", "k", "") != brintel.generate_uuid_v5("graph", "k")


def test_get_mutation_schema():
    schema = brintel.get_mutation_schema()
    assert isinstance(schema, dict)
    assert list(schema) == sorted(schema)


# ---- extension mutations ----


def set_description(graph_json, params_json):
    graph = json.loads(graph_json)
    graph["description"] = {"en": json.loads(params_json)["text"]}
    return json.dumps(graph)


def extension(name, params=None):
    return {"Extension": {"name": name, "params": params if params is not None else {}}}


def test_register_has_list_and_replace():
    brintel.register_extension_mutation("test.describe", set_description)
    brintel.register_extension_mutation("test.describe", set_description, "NonConformant")
    assert brintel.has_extension_mutation("test.describe")
    assert not brintel.has_extension_mutation("Test.describe")
    assert brintel.list_extension_mutations().count("test.describe") == 1
    out = json.loads(
        brintel.apply_mutations_with_extensions(
            MODEL_JSON, request(extension("test.describe", {"text": "D"}), add_node("after"))
        )
    )
    assert out["description"] == {"en": "D"}
    assert out["nodes"][1]["alias"] == "after"
    assert "publication" in out


@pytest.mark.parametrize(
    "handler, conformance, error, message",
    [
        (5, "bogus", ValueError, "Invalid conformance level: bogus"),
        (5, "AlwaysConformant", TypeError, "Handler must be callable"),
        (set_description, "alwaysconformant", ValueError, "Invalid conformance level: alwaysconformant"),
    ],
)
def test_register_refusals(handler, conformance, error, message):
    with pytest.raises(error, match="^" + message + "$"):
        brintel.register_extension_mutation("test.refused", handler, conformance)
    assert not brintel.has_extension_mutation("test.refused")


def test_handler_arguments():
    seen = []

    def record(graph_json, params_json):
        seen.append((type(graph_json), type(params_json), params_json))
        return graph_json

    brintel.register_extension_mutation("test.record", record)
    brintel.apply_mutations_with_extensions(MODEL_JSON, request(extension("test.record", {"b": [1, 2], "a": None})))
    assert seen == [(str, str, '{"a":null,"b":[1,2]}')]
    # Only the function with extensions consults the registry.
    with pytest.raises(ValueError, match="^Extension mutation 'test.record' used but no registry provided$"):
        brintel.apply_mutations_from_json(MODEL_JSON, request(extension("test.record")))
    with pytest.raises(ValueError, match="^Extension mutation not found: test.nobody$"):
        brintel.apply_mutations_with_extensions(MODEL_JSON, request(extension("test.nobody")))


def raises_key_error(graph_json, params_json):
    raise KeyError("missing")


class BadStr(Exception):
    def __str__(self):
        raise RuntimeError("no")


def raises_bad_str(graph_json, params_json):
    raise BadStr()


@pytest.mark.parametrize(
    "handler, message",
    [
        (
            lambda g, p: json.loads(g),
            "Handler must return JSON string: TypeError: 'dict' object cannot be converted to 'str'",
        ),
        (
            lambda g, p: None,
            "Handler must return JSON string: TypeError: 'NoneType' object cannot be converted to 'str'",
        ),
        (lambda g, p: "not json", "Invalid graph JSON returned: expected ident at line 1 column 2"),
        (lambda g, p: json.dumps({"graph": [json.loads(g)]}), "Invalid graph JSON returned: missing field `graphid`"),
        (lambda g, p: "\ud800", "Handler must return JSON string: UnicodeEncodeError: "),
        (raises_key_error, "Python handler error: KeyError: 'missing'"),
        (raises_bad_str, "Python handler error: BadStr: <exception str() failed>"),
        (lambda g: g, "Python handler error: TypeError: "),
    ],
)
def test_hostile_handlers(handler, message):
    brintel.register_extension_mutation("test.hostile", handler)
    before = MODEL_JSON
    with pytest.raises(ValueError) as e:
        brintel.apply_mutations_with_extensions(before, request(add_node("first"), extension("test.hostile")))
    assert str(e.value).startswith(message), str(e.value)
    assert MODEL_JSON == before


class Halt(BaseException):
    pass


def run_extension(name, how):
    """Runs the extension mutation `name` through one of the two functions that
    dispatch to Python handlers."""
    if how == "mutations":
        return brintel.apply_mutations_with_extensions(MODEL_JSON, request(add_node("first"), extension(name)))
    return brintel.build_graph_from_csv(f"action,subject,object\ncreate_model,m,\n{name},m,\n")


def raise_it(exception):
    def handler(graph_json, params_json):
        raise exception

    return handler


# Exceptions that are not errors (an interrupt, an exit) leave the batch as
# they were raised, also from a handler nested in another handler's batch;
# errors become ValueError with the handler's exception as the cause.
@pytest.mark.parametrize("how", ["mutations", "csv"])
@pytest.mark.parametrize("raised", [KeyboardInterrupt("stop"), SystemExit(3), GeneratorExit(), Halt("x")])
def test_handler_interrupts_propagate_unchanged(how, raised):
    brintel.register_extension_mutation("test.interrupt", raise_it(raised))
    with pytest.raises(BaseException) as e:
        run_extension("test.interrupt", how)
    assert e.value is raised
    assert "handler" in [entry.name for entry in e.traceback]

    def outer(graph_json, params_json):
        return brintel.apply_mutations_with_extensions(graph_json, request(extension("test.interrupt")))

    brintel.register_extension_mutation("test.outer", outer)
    with pytest.raises(BaseException) as e:
        run_extension("test.outer", how)
    assert e.value is raised


@pytest.mark.parametrize("how", ["mutations", "csv"])
def test_handler_errors_are_wrapped_with_their_cause(how):
    raised = KeyError("missing")
    brintel.register_extension_mutation("test.error", raise_it(raised))
    with pytest.raises(ValueError) as e:
        run_extension("test.error", how)
    assert e.value.args == ("Python handler error: KeyError: 'missing'",)
    assert e.value.__cause__ is raised and e.value.__suppress_context__
    # A failure of the core's own keeps no cause.
    with pytest.raises(ValueError) as e:
        brintel.apply_mutations_with_extensions(MODEL_JSON, request(extension("test.nobody")))
    assert e.value.__cause__ is None


def test_handler_may_call_the_mutator_and_the_registry():
    calls = []

    def nested(graph_json, params_json):
        # Another batch with extensions inside this one, and registry calls.
        brintel.register_extension_mutation("test.inner", set_description)
        calls.append(
            (brintel.has_extension_mutation("test.inner"), "test.nested" in brintel.list_extension_mutations())
        )
        return brintel.apply_mutations_with_extensions(
            graph_json, request(extension("test.inner", {"text": "inner"}), add_node("inner"))
        )

    brintel.register_extension_mutation("test.nested", nested)
    out = json.loads(brintel.apply_mutations_with_extensions(MODEL_JSON, request(extension("test.nested"))))
    assert calls == [(True, True)]
    assert out["description"] == {"en": "inner"}
    assert [n["alias"] for n in out["nodes"]] == ["model", "inner"]


def test_endless_reentry_is_an_error():
    def again(graph_json, params_json):
        return brintel.apply_mutations_with_extensions(graph_json, request(extension("test.again")))

    brintel.register_extension_mutation("test.again", again)
    with pytest.raises(ValueError) as e:
        brintel.apply_mutations_with_extensions(MODEL_JSON, request(extension("test.again")))
    assert "RecursionError: maximum recursion depth exceeded" in str(e.value)


def test_csv_extension_dispatch_depends_on_any_registration():
    # A fresh process: no handler is registered until the script says so.
    script = textwrap.dedent("""
        import brintel
        csv = "action,subject,object\\ncreate_model,m,\\npkg.thing,m,\\n"
        def message():
            try:
                brintel.build_graph_from_csv(csv)
            except ValueError as e:
                return str(e)
        print(message())
        brintel.register_extension_mutation("pkg.other", lambda g, p: g)
        print(message())
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert out.splitlines() == [
        "Extension mutation 'pkg.thing' used but no registry provided",
        "Extension mutation not found: pkg.thing",
    ]


def test_csv_extension_is_called():
    def mark(graph_json, params_json):
        graph = json.loads(graph_json)
        graph["author"] = json.loads(params_json)["object"]
        return json.dumps(graph)

    brintel.register_extension_mutation("test.mark", mark)
    out = json.loads(brintel.build_graph_from_csv("action,subject,object\ncreate_model,m,\ntest.mark,m,Bo\n"))
    assert out["author"] == "Bo"


# A batch keeps its lookups current and removes deleted records lazily; it
# must give what its mutations give one batch at a time. Each batch, whole or
# single step, starts with a rename that changes nothing but drops the
# graph's own indices (while those are built, a repeated alias finds the last
# node with it, afterwards the first).
KEEP_INDICES_AWAY = {"RenameNode": {"node_id": "root", "alias": "model"}}
ALIASES = ("a", "b", "c", "d")


def _mutation_strategy():
    from hypothesis import strategies as st

    alias = st.sampled_from(ALIASES)
    return st.one_of(
        st.builds(
            lambda a, parent, n: add_node(
                a, cardinality="N" if n else "One", **({"parent_alias": parent} if parent else {})
            ),
            alias,
            st.one_of(st.none(), alias),
            st.booleans(),
        ),
        st.builds(lambda ref, new: {"RenameNode": {"node_id": ref, "alias": new, "name": "R"}}, alias, alias),
        st.builds(
            lambda ref, n: {"ChangeCardinality": {"node_id": ref, "cardinality": "N" if n else "One"}},
            alias,
            st.booleans(),
        ),
        st.builds(lambda ref: {"DeleteNode": {"node_id": ref}}, alias),
        st.builds(lambda ref: {"ChangeNodeType": {"node_id": ref, "datatype": "number"}}, alias),
        st.builds(lambda a: {"DeleteNodegroup": {"nodegroup_id": node_id("PG", "node-" + a)}}, alias),
        st.builds(
            lambda a: {
                "AddWidgetToCard": {"node_id": node_id("PG", "node-" + a), "widget_id": "W", "label": "L", "config": {}}
            },
            alias,
        ),
        st.builds(
            lambda a: {"AddCard": {"nodegroup_id": node_id("PG", "node-" + a), "name": {"en": "C"}, "options": {}}},
            alias,
        ),
        st.builds(
            lambda a: {"DeleteWidget": {"widget_mapping_id": node_id("PG", f"cxnxw-{node_id('PG', 'node-' + a)}-W")}},
            alias,
        ),
    )


def _outcome(graph_json, mutations, options):
    try:
        out = json.loads(
            brintel.apply_mutations_from_json(graph_json, request(KEEP_INDICES_AWAY, *mutations, options=options))
        )
    except ValueError as e:
        return None, str(e)
    out.pop("publication")
    return out, None


def test_batch_gives_what_its_steps_give():
    """Mutations are drawn one at a time and kept when they succeed on the
    graph so far, so that batches grow long; a last one is kept whatever it
    gives, so that failures after earlier changes are compared too."""
    from hypothesis import given, settings
    from hypothesis import strategies as st

    @settings(max_examples=150, deadline=None)
    @given(st.data(), st.integers(0, 24), st.booleans())
    def check(data, draws, autocreate):
        options = {"autocreate_card": autocreate, "autocreate_widget": autocreate}
        graph, _ = _outcome(MODEL_JSON, [], options)
        kept = []
        for _ in range(draws):
            m = data.draw(_mutation_strategy())
            step, error = _outcome(json.dumps(graph), [m], options)
            if not error:
                kept.append(m)
                graph = step
        last = data.draw(_mutation_strategy())
        expected = _outcome(json.dumps(graph), [last], options)
        assert _outcome(MODEL_JSON, kept + [last], options) == expected

    check()
