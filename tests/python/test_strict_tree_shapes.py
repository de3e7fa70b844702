"""Strict tree-to-tiles conversions refuse a value the walk would never read
or would lose: a top-level key naming the root or a node further down (read
only inside its parent's object), and a string, number, boolean or list
given where a semantic node takes objects of its children. Every route
refuses alike (the single call reading tokens or the parsed tree, with and
without camel-case keys, the batch, the iterator); lenient conversions
convert as they always did."""

import json

import pytest

import brintel
import conversion_model as cm

GRAPH_ID = "6f1c2d3e-0000-4000-8000-0000000000f1"
VALUED_ID = "6f1c2d3e-0000-4000-8000-0000000000f2"


def graph_json(graph_id, part_datatype="semantic"):
    """The conversion model, with `part` of `part_datatype` and a semantic
    `detail` (nodegroup "ng-detail", n) below it holding `detail_note`."""
    g = json.loads(cm.graph_json(graph_id))
    for n in g["nodes"]:
        n["graph_id"] = graph_id
        if n["nodeid"] == "ng-part":
            n["datatype"] = part_datatype
    g["nodes"] += [cm.node("ng-detail", "detail", "Detail", "semantic", "ng-detail"),
                   cm.node("n-note", "detail_note", "Detail Note", "string", "ng-detail")]
    g["nodegroups"].append({"nodegroupid": "ng-detail", "cardinality": "n", "parentnodegroup_id": "ng-part"})
    g["edges"] += [cm.edge("ng-part", "ng-detail"), cm.edge("ng-detail", "n-note")]
    return json.dumps(g)


@pytest.fixture(scope="module", autouse=True)
def graphs():
    brintel.register_graph(graph_json(GRAPH_ID))
    brintel.register_graph(graph_json(VALUED_ID, "number"))


def below(key):
    return lambda k: (f"Field '{k(key)}' is the alias of a node below the top level of the graph: a tree gives "
                      "it inside its parent's object")


def root(key):
    return lambda k: (f"Field '{k(key)}' is the alias of the graph's root: a tree gives the root's children at its "
                      "top level")


def unknown(key):
    return lambda k: f"Unknown field '{k(key)}' not found in graph aliases"


def not_object(alias, kind):
    return lambda k: f"Field '{alias}' takes an object of its child nodes, not {kind}"


def not_objects(alias, kind, index):
    return lambda k: f"Field '{alias}' takes objects of its child nodes, not {kind} (element {index})"


def camel_key(key):
    return key if key.startswith("_") else "".join(w.title() if i else w for i, w in enumerate(key.split("_")))


def camel(value):
    if isinstance(value, dict):
        return {camel_key(k): camel(v) for k, v in value.items()}
    if isinstance(value, list):
        return [camel(v) for v in value]
    return value


LABEL = {"en": {"value": "a", "direction": "ltr"}}
TEXT = {"en": "A"}

# (graph, tree, strict message (given how keys are written) or None, the tiles' data lenient)
CASES = [
    # Top-level keys the walk does not read there.
    (GRAPH_ID, {"name_text": "Alice"}, below("name_text"), []),
    (GRAPH_ID, {"detail": {"detail_note": "x"}}, below("detail"), []),
    (GRAPH_ID, {"root": {"name": {"name_text": "A"}}}, root("root"), []),
    (GRAPH_ID, {"name": {"name_text": "A"}, "root": {}}, root("root"), [{"n-text": TEXT}]),
    # The first offending key in byte order, whichever its fault.
    (GRAPH_ID, {"part_label": "a", "root": {}}, below("part_label"), []),
    (GRAPH_ID, {"part_label": "a", "nickname": 1}, unknown("nickname"), []),
    (GRAPH_ID, {"nickname": 1, "root": {}}, unknown("nickname"), []),
    # Checked before the walk's own faults.
    (GRAPH_ID, {"name": {"bad": 1}, "part_label": "a"}, below("part_label"), [{}]),
    # Semantic nodes given what is not an object, at the top and further down.
    (GRAPH_ID, {"part": "x"}, not_object("part", "a string"), [{}]),
    (GRAPH_ID, {"name": 5}, not_object("name", "a number"), [{}]),
    (GRAPH_ID, {"part": True}, not_object("part", "a boolean"), [{}]),
    (GRAPH_ID, {"part": ["x"]}, not_objects("part", "a string", 0), [{}]),
    (GRAPH_ID, {"part": [{"part_label": LABEL}, 5]}, not_objects("part", "a number", 1), [{"n-label": LABEL}, {}]),
    (GRAPH_ID, {"part": [None, [1]]}, not_objects("part", "a list", 1), [{}]),
    (GRAPH_ID, {"name": [{"name_text": "A"}, False]}, not_objects("name", "a boolean", 1), [{}]),
    (GRAPH_ID, {"part": [{"detail": "x"}]}, not_object("detail", "a string"), [{}, {}]),
    (GRAPH_ID, {"part": [{"detail": [{"detail_note": LABEL}, "y"]}]}, not_objects("detail", "a string", 1),
     [{}, {"n-note": LABEL}, {}]),
    # The walk's order: a fault inside an earlier element comes first.
    (GRAPH_ID, {"part": [{"bad": 1}, 5]},
     lambda k: "Unknown field 'bad' in 'part' - valid fields: {\"detail\", \"part_label\", \"part_ref\"}", [{}, {}]),
    # Objects and nulls read as before.
    (GRAPH_ID, {"part": [None, {"part_label": LABEL}]}, None, [{"n-label": LABEL}]),
    (GRAPH_ID, {"part": {"detail": [None, {"detail_note": LABEL}]}}, None, [{}, {"n-note": LABEL}]),
    # A node with a datatype keeps a plain value, or one per element, as its own.
    (VALUED_ID, {"part": 5}, None, [{"ng-part": 5}]),
    (VALUED_ID, {"part": [1, {"_": 2, "part_label": LABEL}]}, None, [{"ng-part": 1}, {"ng-part": 2, "n-label": LABEL}]),
    (VALUED_ID, {"part": [{"detail": "x"}]}, not_object("detail", "a string"), [{}, {}]),
]


def with_id(tree):
    return {**tree, "resourceinstanceid": "res"}


def routes(graph_id):
    """Each route's conversion of a tree (strict or not), with its messages'
    prefix and how it writes keys."""

    def single(parsed, from_camel):
        def convert(tree, strict):
            text = json.dumps(camel(with_id(tree)) if from_camel else with_id(tree))
            # A text holding an array of trees is read parsed, not as tokens.
            out = brintel.json_tree_to_tiles(f"[{text}]" if parsed else text, "res", graph_id, strict=strict,
                                             from_camel=from_camel)
            return out["business_data"]["resources"][0]
        return convert, "", camel_key if from_camel else str

    def batch(tree, strict):
        out = brintel.batch_trees_to_tiles(json.dumps([with_id(tree)]), graph_id, strict=strict)
        return out["business_data"]["resources"][0]

    def iterator(tree, strict):
        (step,) = list(brintel.TreeToTilesIterator([json.dumps(with_id(tree))], graph_id, strict=strict))
        if step["error"] is not None:
            raise ValueError(step["error"])
        return step["resource"]

    return {"single": single(False, False), "single parsed": single(True, False),
            "single camel": single(False, True), "single parsed camel": single(True, True),
            "batch": (batch, "Strict mode error: Tree 0: ", str), "iterator": (iterator, "Tree 0: ", str)}


def tile_data(resource):
    return sorted(json.dumps(t["data"], sort_keys=True) for t in resource["tiles"])


@pytest.mark.parametrize("graph_id, tree, message, lenient", CASES)
def test_strict_trees_to_tiles_refuse_what_the_walk_would_not_keep(graph_id, tree, message, lenient):
    expected_data = sorted(json.dumps(d, sort_keys=True) for d in lenient)
    for name, (convert, prefix, key) in routes(graph_id).items():
        assert tile_data(convert(tree, False)) == expected_data, name
        if message is None:
            assert tile_data(convert(tree, True)) == expected_data, name
            continue
        with pytest.raises(ValueError) as refused:
            convert(tree, True)
        assert str(refused.value) == prefix + message(key), name
