"""PyResourceModelWrapper: permission rules, tile judgements, the debug log, graph export."""

import json
import logging

import pytest

import brintel
from resource_model import GRAPH_ID, graph, register


@pytest.fixture
def wrapper():
    register()
    return brintel.PyResourceModelWrapper(GRAPH_ID)


def tile_json(data, tileid="t1"):
    t = {"nodegroup_id": "ng-part", "resourceinstance_id": "r", "data": data}
    if tileid:
        t["tileid"] = tileid
    return json.dumps(t)


def test_unregistered_graph():
    with pytest.raises(KeyError) as e:
        brintel.PyResourceModelWrapper("nope")
    assert e.value.args[0] == "Graph 'nope' not registered. Call register_graph() first."


def test_class_is_final_and_takes_no_attributes(wrapper):
    with pytest.raises(TypeError):
        type("Sub", (brintel.PyResourceModelWrapper,), {})
    with pytest.raises(AttributeError):
        wrapper.extra = 1


@pytest.mark.parametrize(
    "rules, errors",
    [
        (
            {"a": True, 5: False, "b": {"path": "x", "allowed": []}},
            ["Invalid key (not a string): 5", "Invalid conditional rule for 'b': 'allowed' list cannot be empty"],
        ),
        ({"a": 1}, ["Invalid permission value for 'a': expected bool or {path, allowed} dict"]),
        ({"a": {"path": "", "allowed": ["x"]}}, ["Invalid conditional rule for 'a': 'path' cannot be empty"]),
        ({"a": {"path": None, "allowed": ["x"]}}, ["Invalid conditional rule for 'a': 'path' must be a string"]),
        ({"a": {"path": "p", "allowed": ("x",)}}, ["Invalid conditional rule for 'a': 'allowed' must be a list"]),
        (
            {"a": {"path": "p", "allowed": ["x", 3]}},
            ["Invalid conditional rule for 'a': 'allowed[1]' must be a string"],
        ),
        ({"a": {}}, ["Invalid conditional rule for 'a': 'path' key is required"]),
        ({"a": {"path": "p"}}, ["Invalid conditional rule for 'a': 'allowed' key is required"]),
    ],
)
def test_invalid_rules_are_reported_together_and_change_nothing(wrapper, rules, errors):
    wrapper.set_permitted_nodegroups({"kept": False})
    with pytest.raises(ValueError) as e:
        wrapper.set_permitted_nodegroups(rules)
    assert e.value.args[0] == "Permission validation errors:\n  - " + "\n  - ".join(errors)
    assert wrapper.is_nodegroup_permitted("kept") is False


def test_rules_are_replaced_whole(wrapper):
    with pytest.raises(TypeError) as e:
        wrapper.set_permitted_nodegroups([("a", True)])
    assert e.value.args[0] == "permissions must be a dict"
    wrapper.set_permitted_nodegroups({"a": False, "c": {"path": "p", "allowed": ["x"]}})
    assert [wrapper.is_nodegroup_permitted(n) for n in ("a", "b", "c")] == [False, True, True]
    wrapper.set_permitted_nodegroups({})
    assert wrapper.is_nodegroup_permitted("a") is True
    assert wrapper.is_tile_permitted("a", tile_json({})) is True


@pytest.mark.parametrize(
    "data, permitted",
    [
        ({"N": "x"}, True),
        ({"N": {"en": "x"}}, True),
        ({"N": {"en": 1, "label": "x"}}, True),
        ({"N": 3}, False),
        ({"N": "y"}, False),
        ({}, False),
    ],
)
def test_conditional_rules_judge_tiles(wrapper, data, permitted):
    wrapper.set_permitted_nodegroups({"ng": {"path": ".data.N", "allowed": ["x", "3"]}})
    assert wrapper.is_tile_permitted("ng", tile_json(data)) is permitted


def test_malformed_tiles_raise_even_without_a_rule(wrapper):
    with pytest.raises(ValueError) as e:
        wrapper.is_tile_permitted("no-rule", "{")
    assert e.value.args[0].startswith("Failed to parse tile JSON: ")


def test_conditional_decisions_are_logged_at_debug_level(wrapper, caplog):
    wrapper.set_permitted_nodegroups(
        {
            "ng": {
                "path": "N",
                "allowed": ["x", 'q"'],
            },
            "off": False,
        }
    )
    with caplog.at_level(logging.DEBUG, logger="brintel"):
        wrapper.is_tile_permitted("ng", tile_json({"N": "x"}, tileid=None))
        wrapper.is_tile_permitted("ng", tile_json({}))
        wrapper.is_tile_permitted("off", tile_json({"N": "x"}))
    assert [(r.name, r.levelno) for r in caplog.records] == [("brintel", logging.DEBUG)] * 2
    assert [r.getMessage() for r in caplog.records] == [
        '[brintel] Conditional filter: nodegroup=ng, tile=(no id), path=N, value=Some("x"), '
        'allowed={"x", "q\\""}, permitted=true',
        '[brintel] Conditional filter: nodegroup=ng, tile=t1, path=N, value=None, allowed={"x", "q\\""}, '
        "permitted=false",
    ]


def test_logging_failures_are_swallowed(wrapper):
    class Broken(logging.Handler):
        def emit(self, record):
            raise RuntimeError("handler failed")

        def handleError(self, record):
            raise RuntimeError("handler failed")

    logger = logging.getLogger("brintel")
    handler = Broken()
    logger.addHandler(handler)
    old_level = logger.level
    logger.setLevel(logging.DEBUG)
    try:
        wrapper.set_permitted_nodegroups({"ng": {"path": "N", "allowed": ["x"]}})
        assert wrapper.is_tile_permitted("ng", tile_json({"N": "x"})) is True
    finally:
        logger.removeHandler(handler)
        logger.setLevel(old_level)


def test_export_graph_keeps_the_graph_it_was_made_with(wrapper):
    exported = wrapper.export_graph()
    assert exported["graphid"] == GRAPH_ID
    assert list(exported)[:2] == ["graphid", "name"]  # the record's own order
    assert exported == json.loads(brintel.get_graph_json(GRAPH_ID))
    brintel.register_graph(json.dumps(graph(name="Replaced")))
    assert wrapper.export_graph()["name"] == {"en": "Fixture Model"}
    assert brintel.PyResourceModelWrapper(GRAPH_ID).export_graph()["name"] == {"en": "Replaced"}
