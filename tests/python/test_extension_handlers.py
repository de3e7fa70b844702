"""Extension datatype handlers registered through capsules: a small C package
(tests/python/ext/test_handlers.c, built for the session) exercises the
registration, the Python functions, the release of every result record, the
coercion pass of the tree conversion and the marker resolver's callbacks."""

import json

import pytest

import brintel
from handler_model import HANDLER_GRAPH, balanced, capsule, ext, handler_graph, new_capsule, registered  # noqa: F401


def test_registration(ext, capsys):
    brintel.register_type_handler(capsule(ext, "full"))
    brintel.register_type_handler(capsule(ext, "coerce"))
    brintel.register_type_handler(capsule(ext, "full"))
    # The line goes to standard error: standard output stays the program's own.
    out, err = capsys.readouterr()
    assert out == ""
    assert err.splitlines() == [
        "Registered type handler for: test-full (with display renderer, marker resolver)",
        "Registered type handler for: test-coerce",
        "Registered type handler for: test-full (with display renderer, marker resolver)",
    ]
    names = brintel.get_registered_extension_handlers()
    assert names == sorted(set(names)) and {"test-full", "test-coerce"} <= set(names)
    assert brintel.has_type_handler("test-full") and not brintel.has_type_handler("nope")
    assert [brintel.has_display_renderer(n) for n in ("test-full", "test-coerce", "nope")] == [True, False, False]


def refused_registration(capsys, capsule_object, error):
    """Registering `capsule_object` raises `error`, registers nothing and
    announces nothing; answers the message."""
    before = brintel.get_registered_extension_handlers()
    capsys.readouterr()
    with pytest.raises(error) as info:
        brintel.register_type_handler(capsule_object)
    assert brintel.get_registered_extension_handlers() == before
    assert capsys.readouterr() == ("", "")
    return info.value.args[0]


@pytest.mark.parametrize(
    "which, message",
    [
        ("broken", "Type handler for 'test-broken' lacks its coerce or release function"),
        ("no-release", "Type handler for 'test-no-release' lacks its coerce or release function"),
        # An optional function without its release function, or the reverse.
        ("half", "Type handler for 'test-half' gives render_display_fn without free_display_fn"),
        ("half-release", "Type handler for 'test-half-release' gives free_display_fn without render_display_fn"),
        (
            "half-resolver",
            "Type handler for 'test-half-resolver' gives resolve_markers_fn without free_resolve_markers_fn",
        ),
        # The name is checked and decoded before anything is registered.
        ("unnamed", "Type handler capsule has no datatype name"),
        ("empty-name", "Type handler capsule has no datatype name"),
        ("length-without-name", "Type handler capsule has a name length but no name"),
        ("undecodable-name", "Type handler datatype name 'test-\ufffd' is not valid UTF-8"),
    ],
)
def test_registration_refusals(ext, capsys, which, message):
    assert refused_registration(capsys, capsule(ext, which), ValueError) == message
    assert not brintel.has_type_handler(which) and not brintel.has_type_handler("test-" + which)


def other_capsules(ext):
    import datetime

    return [
        # A mutation record handed over by mistake (once read past its end).
        (new_capsule(ext.test_mutation_info(), b"brintel.MutationHandlerInfo"), "'brintel.MutationHandlerInfo'"),
        (datetime.datetime_CAPI, "'datetime.datetime_CAPI'"),
        (new_capsule(ext.test_info(b"full"), b"TypeHandlerInfo"), "'TypeHandlerInfo'"),
        (new_capsule(ext.test_info(b"full"), None), "an unnamed capsule"),
    ]


def test_only_the_type_handler_capsule_is_read(ext, capsys):
    for other, given in other_capsules(ext):
        assert refused_registration(capsys, other, TypeError) == (
            "Type handler capsule must be named 'brintel.TypeHandlerInfo', got " + given
        )
    with pytest.raises(TypeError, match="argument 'capsule'"):
        brintel.register_type_handler("not a capsule")


@pytest.mark.parametrize(
    "args, expected",
    [
        (("test-full", '"x"'), ('{"c":null,"v":"x"}', '{"c":null,"v":"x"}')),
        (("test-full", '"x"', '{"k":1}'), ('{"c":{"k":1},"v":"x"}', '{"c":{"k":1},"v":"x"}')),
        (("test-module", "1"), ('{"c":null,"v":1}', '{"c":null,"v":1}')),
    ],
)
def test_coerce_with_extension(balanced, args, expected):
    assert brintel.coerce_with_extension(*args) == expected


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: brintel.coerce_with_extension("nope", "1"), KeyError, "No handler registered for type: nope"),
        (lambda: brintel.coerce_with_extension("test-full", '"bad"'), ValueError, "refused: bad"),
        (lambda: brintel.coerce_with_extension("test-full", '"both"'), ValueError, "refused: both"),
        # Output that is not JSON is refused, not handed back.
        (
            lambda: brintel.coerce_with_extension("test-full", '"garbage"'),
            ValueError,
            "Failed to parse tile_data: key must be a string at line 1 column 2",
        ),
        (
            lambda: brintel.coerce_with_extension("test-full", '"badutf8"'),
            ValueError,
            "Failed to parse tile_data: invalid unicode code point at line 1 column 3",
        ),
        (
            lambda: brintel.coerce_with_extension("test-full", '"nothing"'),
            ValueError,
            "Failed to parse tile_data: EOF while parsing a value at line 1 column 0",
        ),
        # Text that is not JSON reaches the handler unchanged (column 16 is inside
        # the echoed text '{"c":null,"v":{not json}'); the echo is then refused.
        (
            lambda: brintel.coerce_with_extension("test-full", "{not json"),
            ValueError,
            "Failed to parse tile_data: key must be a string at line 1 column 16",
        ),
        (
            lambda: brintel.render_display_with_extension("nope", "1", "en"),
            KeyError,
            "No handler registered for type: nope",
        ),
        (
            lambda: brintel.render_display_with_extension("test-coerce", "1", "en"),
            KeyError,
            "Handler for type 'test-coerce' does not support display rendering",
        ),
        (lambda: brintel.render_display_with_extension("test-full", '"err"', "en"), ValueError, "cannot render"),
    ],
)
def test_handler_call_errors(balanced, call, error, message):
    with pytest.raises(error) as info:
        call()
    assert info.value.args[0] == message


def test_render_display_with_extension(balanced):
    assert brintel.render_display_with_extension("test-full", '{"a":1}', "de") == 'display:{"a":1}'


def tiles_of(out):
    return {t["nodegroup_id"]: t["data"] for t in out["business_data"]["resources"][0]["tiles"]}


def test_tree_conversion_coerces_handled_values(balanced):
    brintel.register_graph(handler_graph())
    out = brintel.json_tree_to_tiles(
        json.dumps({"name": {"name_text": "x"}, "part": [{"part_label": 2}]}), "r", HANDLER_GRAPH
    )
    data = tiles_of(out)
    assert data["ng-name"]["n-text"] == {"c": {"rdmCollection": "coll-handled"}, "v": "x"}
    assert data["ng-part"]["n-label"] == {"c": None, "v": 2}
    # The descriptor is computed by the conversion, before the handler's
    # coercion, and renders the raw value through the handler's display function.
    assert out["business_data"]["resources"][0]["resourceinstance"]["name"] == 'display:"x"'


def test_batch_coerces_each_tile_entry_once_when_a_worker_lags(balanced):
    """A handler is called once per tile entry, even when a worker converting
    a tree lags behind and the calling thread could convert it sooner."""
    brintel.register_graph(handler_graph())
    trees = [{"name": {"name_text": "slow" if i % 400 == 7 else i}} for i in range(4000)]
    balanced.test_slow_off_thread()
    out = brintel.batch_trees_to_tiles(json.dumps(trees), HANDLER_GRAPH, random_ids=True)
    assert out["errors"] == []
    assert len(out["business_data"]["resources"]) == len(trees)
    assert balanced.test_coerce_calls() == len(trees)


LEFT_OUT = "<left out>"


def handled_value(entry, value, strict):
    """The tile value of node n-text after converting one tree through `entry`
    (single, batch or iterator), LEFT_OUT when the tile has no entry for it;
    a conversion failure raises ValueError with the error text of `entry`."""
    brintel.register_graph(handler_graph())
    tree = {"name": {"name_text": value}}
    if entry == "single":
        out = brintel.json_tree_to_tiles(json.dumps(tree), "r", HANDLER_GRAPH, strict=strict, id_key="k")
    elif entry == "batch":
        out = brintel.batch_trees_to_tiles(json.dumps([tree]), HANDLER_GRAPH, strict=strict, random_ids=True)
        if out["errors"]:
            raise ValueError(out["errors"][0])
    else:
        step = next(brintel.TreeToTilesIterator([json.dumps(tree)], HANDLER_GRAPH, strict=strict, random_ids=True))
        if step["error"] is not None:
            raise ValueError(step["error"])
        out = {"business_data": {"resources": [step["resource"]]}}
    return tiles_of(out)["ng-name"].get("n-text", LEFT_OUT)


FAILED = "Tree 0, Node n-text: Extension coercion failed for 'name_text' (test-full): "


# A handler failure never becomes tile data: strict conversions fail naming the
# node's alias and datatype, lenient ones leave the value out.
@pytest.mark.parametrize(
    "value, message",
    [
        ("bad", FAILED + "refused: bad"),
        ("garbage", FAILED + "Failed to parse tile_data: key must be a string at line 1 column 2"),
        ("badutf8", FAILED + "Failed to parse tile_data: invalid unicode code point at line 1 column 3"),
        ("deep", FAILED + "Failed to parse tile_data: recursion limit exceeded at line 1 column 128"),
        ("nothing", FAILED + "Failed to parse tile_data: EOF while parsing a value at line 1 column 0"),
    ],
)
@pytest.mark.parametrize("entry, prefix", [("single", ""), ("batch", "Strict mode error: "), ("iterator", "")])
def test_tree_conversion_coercion_failures(balanced, entry, prefix, value, message):
    with pytest.raises(ValueError) as info:
        handled_value(entry, value, True)
    assert info.value.args[0] == prefix + message
    assert handled_value(entry, value, False) == LEFT_OUT
    # The same node takes a value its handler accepts.
    assert handled_value(entry, "fine", False) == {"c": {"rdmCollection": "coll-handled"}, "v": "fine"}


def test_marker_resolution_with_the_global_cache(balanced):
    brintel.register_graph(handler_graph())
    cache = brintel.NativeRdmCache()
    cache.add_collection_from_json(
        "C",
        json.dumps(
            [
                {
                    "id": "k1",
                    "prefLabel": {"en": "Stone"},
                    "altLabels": {"de": ["Stein"]},
                    "narrower": ["k2"],
                    "scopeNote": {"en": "rock"},
                },
                {"id": "k2", "prefLabel": {"en": "Granite"}, "broader": ["k1"]},
            ]
        ),
    )
    tree = json.dumps({"name": {"name_text": {"label": "stein", "collection": "C"}}})
    brintel.clear_global_rdm_cache()
    try:
        # No global cache: only coercion runs, even with a cache given for labels.
        plain = tiles_of(brintel.json_tree_to_tiles(tree, "r", HANDLER_GRAPH, rdm_cache=cache))
        assert plain["ng-name"]["n-text"]["v"] == {"collection": "C", "label": "stein"}
        brintel.set_global_rdm_cache(cache)
        resolved = tiles_of(brintel.json_tree_to_tiles(tree, "r", HANDLER_GRAPH))["ng-name"]["n-text"]
        assert resolved == {
            "concept": {
                "alt_labels": {"de": ["Stein"]},
                "id": "k1",
                "narrower": ["k2"],
                "pref_label": {"en": {"id": resolved["concept"]["pref_label"]["en"]["id"], "value": "Stone"}},
                "scope_notes": {"en": "rock"},
            }
        }
        # The resolver's second text is the node's configuration.
        assert balanced.test_last_second_text() == b'{"rdmCollection":"coll-handled"}'
        missing = json.dumps({"name": {"name_text": {"label": "nope", "collection": "C"}}})
        assert tiles_of(brintel.json_tree_to_tiles(missing, "r", HANDLER_GRAPH))["ng-name"]["n-text"]["v"] == {
            "collection": "C",
            "label": "nope",
        }
        # JSON without the modified flag is ignored. A resolver error, or
        # output that does not read as JSON, fails a strict conversion and
        # leaves the value out of a lenient one, in every conversion.
        # (The texts sit inside an object, where label resolution does not look.)
        assert handled_value("single", {"x": "unmodified"}, True)["v"] == {"x": "unmodified"}
        failed = "Tree 0, Node n-text: Marker resolution failed for 'name_text' (test-full): "
        for entry, prefix in (("single", ""), ("batch", "Strict mode error: "), ("iterator", "")):
            for marker, message in (
                ("fail", "cannot resolve"),
                ("unreadable", "Failed to parse resolved: key must be a string at line 1 column 2"),
            ):
                assert handled_value(entry, {"x": marker}, False) == LEFT_OUT
                with pytest.raises(ValueError) as info:
                    handled_value(entry, {"x": marker}, True)
                assert info.value.args[0] == prefix + failed + message
    finally:
        brintel.clear_global_rdm_cache()
