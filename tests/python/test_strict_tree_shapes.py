"""Strict tree-to-tiles conversions refuse a value the walk would never read
or would lose: a top-level key naming the root or a node further down (read
only inside its parent's object), a string, number, boolean or list given
where a semantic node takes objects of its children, a value given to a
semantic node without children (which holds none), a member beside the "_"
that a node's value is read from, a second key for one node, a key naming a
top-level node whose alias is one of the resource's ids, a key repeated
within one object of the tree's text (of which only the last is read).
Every route refuses
alike (the single call reading tokens or the parsed tree, the batch, the
iterator, each with and without camel-case keys, and with an extension
handler registered, which takes the single call and the iterator down the
route of whole resources); lenient conversions
convert as they always did, and what strict writes reads back as written."""

import json

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import brintel
import conversion_model as cm
from handler_model import ext, registered  # noqa: F401 (fixtures)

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
    g["nodes"] += [
        cm.node("ng-detail", "detail", "Detail", "semantic", "ng-detail"),
        cm.node("n-note", "detail_note", "Detail Note", "string", "ng-detail"),
    ]
    g["nodegroups"].append({"nodegroupid": "ng-detail", "cardinality": "n", "parentnodegroup_id": "ng-part"})
    g["edges"] += [cm.edge("ng-part", "ng-detail"), cm.edge("ng-detail", "n-note")]
    return json.dumps(g)


EXTRA_ID = "6f1c2d3e-0000-4000-8000-0000000000f3"


def extra_graph_json():
    """The model of graph_json with `flag`, a semantic node without children
    (nodegroup "ng-flag", n), `mark`, one below `part` ("ng-mark", n), and
    top-level string nodes aliased `resourceinstanceid` and `graph_id`, a
    collector `name_tags` whose values share the tile of "ng-name", and a
    top-level string node `note` ("ng-note", 1) with children `note_text`
    and one aliased "_", the key of note's own value, and a semantic
    `name_group` holding `group_note`, both in the tile of "ng-name"."""
    g = json.loads(graph_json(EXTRA_ID))
    g["nodes"] += [
        {**cm.node("ng-flag", "flag", "Flag", "semantic", "ng-flag"), "graph_id": EXTRA_ID},
        {**cm.node("ng-mark", "mark", "Mark", "semantic", "ng-mark"), "graph_id": EXTRA_ID},
        {**cm.node("ng-rid", "resourceinstanceid", "Rid", "string", "ng-rid"), "graph_id": EXTRA_ID},
        {**cm.node("ng-gid", "graph_id", "Gid", "string", "ng-gid"), "graph_id": EXTRA_ID},
        {**cm.node("n-tags", "name_tags", "Tags", "string", "ng-name"), "graph_id": EXTRA_ID, "is_collector": True},
        {**cm.node("ng-note", "note", "Note", "string", "ng-note"), "graph_id": EXTRA_ID},
        {**cm.node("n-note-text", "note_text", "Note Text", "string", "ng-note"), "graph_id": EXTRA_ID},
        {**cm.node("n-note-own", "_", "Note Own", "string", "ng-note"), "graph_id": EXTRA_ID},
        {**cm.node("n-group", "name_group", "Group", "semantic", "ng-name"), "graph_id": EXTRA_ID},
        {**cm.node("n-group-note", "group_note", "Group Note", "string", "ng-name"), "graph_id": EXTRA_ID},
    ]
    g["nodegroups"] += [
        {"nodegroupid": "ng-flag", "cardinality": "n"},
        {"nodegroupid": "ng-mark", "cardinality": "n", "parentnodegroup_id": "ng-part"},
        {"nodegroupid": "ng-rid", "cardinality": "1"},
        {"nodegroupid": "ng-gid", "cardinality": "1"},
        {"nodegroupid": "ng-note", "cardinality": "1"},
    ]
    g["edges"] += [
        cm.edge("r", "ng-flag"),
        cm.edge("ng-part", "ng-mark"),
        cm.edge("r", "ng-rid"),
        cm.edge("r", "ng-gid"),
        cm.edge("ng-name", "n-tags"),
        cm.edge("r", "ng-note"),
        cm.edge("ng-note", "n-note-text"),
        cm.edge("ng-note", "n-note-own"),
        cm.edge("ng-name", "n-group"),
        cm.edge("n-group", "n-group-note"),
    ]
    return json.dumps(g)


@pytest.fixture(scope="module", autouse=True)
def graphs():
    brintel.register_graph(graph_json(GRAPH_ID))
    brintel.register_graph(graph_json(VALUED_ID, "number"))
    brintel.register_graph(extra_graph_json())


def below(key):
    return lambda k: (
        f"Field '{k(key)}' is the alias of a node below the top level of the graph: a tree gives "
        "it inside its parent's object"
    )


def root(key):
    return lambda k: (
        f"Field '{k(key)}' is the alias of the graph's root: a tree gives the root's children at its top level"
    )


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
    (
        GRAPH_ID,
        {"part": [{"detail": [{"detail_note": LABEL}, "y"]}]},
        not_objects("detail", "a string", 1),
        [{}, {"n-note": LABEL}, {}],
    ),
    # The walk's order: a fault inside an earlier element comes first.
    (
        GRAPH_ID,
        {"part": [{"bad": 1}, 5]},
        lambda k: 'Unknown field \'bad\' in \'part\' - valid fields: {"detail", "part_label", "part_ref"}',
        [{}, {}],
    ),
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


def routes(graph_id, rewrite=True):
    """Each route's conversion of a tree (strict or not), with its messages'
    prefix and how it writes keys: the routes with camel-case keys take the
    tree with its keys in camel case (as it stands, without `rewrite`)."""

    def text_of(tree, from_camel):
        if isinstance(tree, str):
            # A tree's text as written, its keys as they stand.
            return tree[:-1] + ', "resourceinstanceid": "res"}'
        return json.dumps(camel(with_id(tree)) if from_camel and rewrite else with_id(tree))

    def single(parsed, from_camel):
        def convert(tree, strict):
            text = text_of(tree, from_camel)
            # A text holding an array of trees is read parsed, not as tokens.
            out = brintel.json_tree_to_tiles(
                f"[{text}]" if parsed else text, "res", graph_id, strict=strict, from_camel=from_camel
            )
            return out["business_data"]["resources"][0]

        return convert, "", camel_key if from_camel and rewrite else str

    def batch(from_camel):
        def convert(tree, strict):
            out = brintel.batch_trees_to_tiles(
                f"[{text_of(tree, from_camel)}]", graph_id, strict=strict, from_camel=from_camel
            )
            return out["business_data"]["resources"][0]

        return convert, "Strict mode error: Tree 0: ", camel_key if from_camel and rewrite else str

    def iterator(from_camel):
        def convert(tree, strict):
            (step,) = list(
                brintel.TreeToTilesIterator([text_of(tree, from_camel)], graph_id, strict=strict, from_camel=from_camel)
            )
            if step["error"] is not None:
                raise ValueError(step["error"])
            return step["resource"]

        return convert, "Tree 0: ", camel_key if from_camel and rewrite else str

    return {
        "single": single(False, False),
        "single parsed": single(True, False),
        "single camel": single(False, True),
        "single parsed camel": single(True, True),
        "batch": batch(False),
        "batch camel": batch(True),
        "iterator": iterator(False),
        "iterator camel": iterator(True),
    }


def tile_data(resource):
    return sorted(json.dumps(t["data"], sort_keys=True) for t in resource["tiles"])


def check_routes(selected, tree, message, lenient):
    """Each of the (name, route) pairs converts the tree leniently into tiles
    holding the data `lenient`; strictly, into the same, or refused with
    `message` given how the route writes keys (None: converted)."""
    expected_data = sorted(json.dumps(d, sort_keys=True) for d in lenient)
    for name, (convert, prefix, key) in selected:
        assert tile_data(convert(tree, False)) == expected_data, name
        if message is None:
            assert tile_data(convert(tree, True)) == expected_data, name
            continue
        with pytest.raises(ValueError) as refused:
            convert(tree, True)
        assert str(refused.value) == prefix + message(key), name


@pytest.mark.parametrize("graph_id, tree, message, lenient", CASES)
def test_strict_trees_to_tiles_refuse_what_the_walk_would_not_keep(graph_id, tree, message, lenient):
    check_routes(routes(graph_id).items(), tree, message, lenient)


def no_value(alias, kind, index=None):
    at = "" if index is None else f" (element {index})"
    return lambda k: (
        f"Field '{alias}' takes no value, not {kind}{at}: it is a semantic node without child nodes; "
        "give it null or leave it out"
    )


def read_alone(key, alias, member="_"):
    return lambda k: (
        f"Field '{key}' in '{alias}' would be lost: the node's value is read from its \"{member}\" "
        "member alone; give the value without other fields"
    )


# (tree, strict message or None, the tiles' data lenient), on the model with
# semantic nodes without children and nodes aliased as the resource's ids.
MEMBER_CASES = [
    # A semantic node without children: what holds something is refused.
    ({"flag": "M1"}, no_value("flag", "a string"), [{}]),
    ({"flag": ["M1"]}, no_value("flag", "a string", 0), [{}]),
    ({"flag": [None, 2]}, no_value("flag", "a number", 1), [{}, {}]),
    ({"flag": {"zz": "M1"}}, lambda k: f"Unknown field '{k('zz')}' in 'flag' - valid fields: {{}}", [{}]),
    ({"part": [{"mark": "M1"}]}, no_value("mark", "a string"), [{}, {}]),
    ({"part": [{"mark": [True]}]}, no_value("mark", "a boolean", 0), [{}, {}]),
    # ... and what holds nothing converts.
    ({"flag": None}, None, [{}]),
    ({"flag": [None]}, None, [{}]),
    ({"flag": [{}, {}]}, None, [{}, {}]),
    ({"part": None}, None, [{}]),
    ({"part": [{"mark": {}}]}, None, [{}, {}]),
    # Groups of a cardinality-1 nodegroup holding nothing, however many.
    ({"name": [{}, {}]}, None, [{}, {}]),
    ({"name": [{"name_text": None}, {"name_text": "A"}]}, None, [{}, {"n-text": TEXT}]),
    ({"note": []}, None, [{}]),
    ({"note": [None, None]}, None, [{}]),
    # "_" beside a node's children is its own value, never a child's.
    ({"note": {"_": "A", "note_text": "B"}}, None, [{"ng-note": TEXT, "n-note-text": {"en": "B"}}]),
    ({"note": {"_": "A"}}, None, [{"ng-note": TEXT}]),
    # A node without children given an object reads "_", else "_value", alone.
    ({"name": {"name_text": {"_": "A", "note": 1}}}, read_alone("note", "name_text"), [{"n-text": TEXT}]),
    ({"name": {"name_text": {"_": "A", "_value": "B"}}}, read_alone("_value", "name_text"), [{"n-text": TEXT}]),
    ({"name": {"name_text": {"_value": "A", "b": None}}}, read_alone("b", "name_text", "_value"), [{"n-text": TEXT}]),
    ({"part": [{"part_label": {"en": "A", "fr": "B"}}]}, None, [{"n-label": {"en": "A", "fr": "B"}}]),
    # A node whose values share its parent's tile holds one there.
    (
        {"name": {"name_tags": ["a", None, "b"]}},
        lambda k: (
            "Cardinality error for 'name_tags': it shares its parent's tile of nodegroup ng-name, which holds "
            "one value of it, but the tree gives 2; give it one value, not a list"
        ),
        [{"n-tags": {"en": "b"}}],
    ),
    ({"name": {"name_tags": [None, "b"]}}, None, [{"n-tags": {"en": "b"}}]),
    (
        {"name": {"name_group": [{"group_note": "a"}, {"group_note": "b"}]}},
        lambda k: (
            "Cardinality error for 'name_group': it shares its parent's tile of nodegroup ng-name, which "
            "holds one value of it, but the tree gives 2; give it one value, not a list"
        ),
        [{"n-group-note": {"en": "b"}}],
    ),
    ({"name": {"name_group": [{}, {"group_note": None}]}}, None, [{}]),
    ({"name": {"name_group": [{}, {"group_note": "b"}]}}, None, [{"n-group-note": {"en": "b"}}]),
    # The nodes aliased as the resource's ids take no value from a tree: the
    # tree's "resourceinstanceid" (set by every route) is the resource's.
    ({"name": {"name_text": "A"}}, None, [{"n-text": TEXT}]),
]


@pytest.mark.parametrize("tree, message, lenient", MEMBER_CASES)
def test_strict_trees_to_tiles_refuse_members_no_step_reads(tree, message, lenient):
    check_routes(routes(EXTRA_ID).items(), tree, message, lenient)


@pytest.mark.parametrize("tree, message, lenient", MEMBER_CASES)
def test_with_an_extension_handler_registered_strict_refuses_alike(registered, tree, message, lenient):
    # A handler sends the single call and the iterator down the route that
    # converts whole resources and runs the extension pass over their tiles.
    assert brintel.get_registered_extension_handlers()
    check_routes(routes(EXTRA_ID).items(), tree, message, lenient)


def second_key(key, alias, read_from, parent=None):
    where = "" if parent is None else f" in '{parent}'"
    return lambda k: (
        f"Field '{key}'{where} is a second key for '{alias}', which is read from '{read_from}': the "
        "value would be lost; give each node one key"
    )


# Trees with camel-case keys as they stand: (tree, strict message or None,
# the tiles' data lenient).
CAMEL_CASES = [
    # Of the keys for one node the alias is read, then its camel form, then
    # the first in byte order whose snake form is the alias.
    (
        {"name": {"name_text": "A", "nameText": "B"}},
        second_key("nameText", "name_text", "name_text", "name"),
        [{"n-text": TEXT}],
    ),
    (
        {"name": {"NameText": "B", "nameText": "A"}},
        second_key("NameText", "name_text", "nameText", "name"),
        [{"n-text": TEXT}],
    ),
    ({"Part": [{"partLabel": "x"}], "part": []}, second_key("Part", "part", "part"), []),
    ({"name": {"nameText": "A"}, "Name": None}, second_key("Name", "name", "name"), [{"n-text": TEXT}]),
    # A key that names the node aliased graph_id: the tree's "graph_id" is
    # the resource's.
    (
        {"graphId": "x"},
        lambda k: (
            "Field 'graphId' names the top-level node 'graph_id', whose alias the tree keeps "
            "for the resource's own 'graph_id': a tree cannot give that node a value; give the "
            "node another alias"
        ),
        [],
    ),
    ({"graph_id": EXTRA_ID, "name": {"nameText": "A"}}, None, [{"n-text": TEXT}]),
]


@pytest.mark.parametrize("tree, message, lenient", CAMEL_CASES)
def test_strict_trees_to_tiles_read_one_key_per_node(tree, message, lenient):
    camel_routes = [(name, route) for name, route in routes(EXTRA_ID, rewrite=False).items() if "camel" in name]
    check_routes(camel_routes, tree, message, lenient)


# Generated trees over the extra model: each node under its alias or a
# camel-case key (several at once, and keys that name no node), given any
# kind of JSON value.
LEAVES = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(-3, 3),
    st.sampled_from(["A", "b", cm.GRAPH_ID]),
    st.just({"en": "A"}),
    st.just({"_": "A"}),
    st.just({"_value": "B", "x": 1}),
    st.just([]),
)
FORMS = {
    "name": ["name", "Name"],
    "name_text": ["name_text", "nameText", "NameText"],
    "name_tags": ["nameTags"],
    "part": ["part", "Part"],
    "part_label": ["part_label", "partLabel"],
    "detail": ["detail"],
    "detail_note": ["detail_note", "detailNote"],
    "flag": ["flag", "Flag"],
    "mark": ["mark"],
    "zz": ["zz"],
}
CHILDREN = {
    None: ["name", "part", "flag"],
    "name": ["name_text", "name_tags", "zz"],
    "part": ["part_label", "detail", "mark"],
    "detail": ["detail_note"],
}


def branch(node, depth):
    children = st.sampled_from(CHILDREN[node]).flatmap(lambda c: st.sampled_from(FORMS[c]).map(lambda key: (key, c)))
    keys = st.one_of(st.lists(children, max_size=4, unique_by=lambda kc: kc[1]), st.lists(children, max_size=3))
    return keys.flatmap(
        lambda keys: st.tuples(*[value(child, depth + 1).map(lambda v, k=k: (k, v)) for k, child in keys]).map(dict)
    )


def value(node, depth):
    if node not in CHILDREN or depth > 3:
        return st.one_of(LEAVES, st.lists(LEAVES, max_size=2))
    objects = branch(node, depth)
    return st.one_of(objects, objects, st.lists(st.one_of(st.none(), objects), max_size=2), LEAVES)


def outcome(convert, prefix, tree, strict):
    try:
        return "ok", tile_data(convert(tree, strict))
    except ValueError as e:
        message = str(e)
        return "refused", message[len(prefix) :] if message.startswith(prefix) else message


@settings(max_examples=150, deadline=None)
@given(branch(None, 0))
def test_generated_trees_every_route_alike_and_strict_reads_back_as_written(tree):
    for from_camel in (False, True):
        outcomes = {
            name: outcome(convert, prefix, tree, strict)
            for name, (convert, prefix, _) in routes(EXTRA_ID, rewrite=False).items()
            if ("camel" in name) == from_camel
            for strict in (True, False)
            for name in [f"{name} {strict}"]
        }
        for strict in (True, False):
            seen = {json.dumps(v) for k, v in outcomes.items() if k.endswith(str(strict))}
            assert len(seen) == 1, outcomes
        kind, data = outcomes[f"single{' camel' * from_camel} True"]
        if kind != "ok":
            continue
        # What strict wrote reads back as the same values.
        text = json.dumps(with_id(tree))
        written = brintel.json_tree_to_tiles(text, "res", EXTRA_ID, from_camel=from_camel)
        back = brintel.tiles_to_json_tree(json.dumps(written["business_data"]["resources"][0]))
        again = brintel.json_tree_to_tiles(json.dumps(back), "res", EXTRA_ID)
        values = [d for d in data if d != "{}"]
        assert [d for d in tile_data(again["business_data"]["resources"][0]) if d != "{}"] == values, back


def repeated(key, within=None):
    where = "at the top level of the tree" if within is None else f"in '{within}'"
    return lambda k: (
        f"Field '{key}' appears twice {where}: only the last is read, so the value before it would be lost; "
        "give it once"
    )


# Tree texts repeating a key within one object: (text, strict message, the
# tiles' data lenient, where the last of equal keys is read). The first
# object that closes holding a repeat is named (the innermost first), and of
# its repeated keys the least in byte order.
REPEAT_CASES = [
    ('{"name": {"name_text": "A", "name_text": "B"}}', repeated("name_text", "name"), [{"n-text": {"en": "B"}}]),
    ('{"name": {"name_text": "A"}, "name": {"name_text": "B"}}', repeated("name"), [{"n-text": {"en": "B"}}]),
    ('{"name": {"name_text": "A", "name\\u005ftext": "B"}}', repeated("name_text", "name"), [{"n-text": {"en": "B"}}]),
    ('{"resourceinstanceid": "other", "name": {"name_text": "A"}}', repeated("resourceinstanceid"), [{"n-text": TEXT}]),
    # Within a value read whole, at any depth, and within an element.
    ('{"name": {"name_text": {"en": "A", "en": "B"}}}', repeated("en", "name_text"), [{"n-text": {"en": "B"}}]),
    ('{"name": {"name_text": {"_": "A", "_": "B"}}}', repeated("_", "name_text"), [{"n-text": {"en": "B"}}]),
    ('{"name": {"name_text": [{"x": 1, "x": 2}]}}', repeated("x", "name_text"), [{}]),
    (
        '{"part": [{"part_label": "a"}, {"detail": {"detail_note": "x", "detail_note": null}}]}',
        repeated("detail_note", "detail"),
        [{"n-label": {"en": "a"}}, {}, {}],
    ),
    # Which repeat is named.
    (
        '{"name": {"name_text": "A"}, "name": {"name_text": {"en": "A", "en": "B"}}}',
        repeated("en", "name_text"),
        [{"n-text": {"en": "B"}}],
    ),
    (
        '{"part": {"part_label": "a", "detail": null, "part_label": "b", "detail": {"detail_note": "x"}}}',
        repeated("detail", "part"),
        [{"n-label": {"en": "b"}}, {"n-note": {"en": "x"}}],
    ),
]


@pytest.mark.parametrize("text, message, lenient", REPEAT_CASES)
def test_strict_trees_to_tiles_refuse_a_key_repeated_in_the_text(text, message, lenient):
    check_routes(routes(GRAPH_ID).items(), text, message, lenient)


@pytest.mark.parametrize("text, message, lenient", REPEAT_CASES[:3])
def test_with_an_extension_handler_registered_a_repeated_key_is_refused_alike(registered, text, message, lenient):
    check_routes(routes(GRAPH_ID).items(), text, message, lenient)
