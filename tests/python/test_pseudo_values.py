"""NativePseudoValue, NativePseudoList and PyPseudoListIterator."""

import json

import pytest

import brintel
from resource_model import node, tile

NODE = json.dumps(node("n-x", "x", "string", "ng"))


def value(tile_json=None, data=None, ids=None, node_json=NODE):
    return brintel.NativePseudoValue(node_json, tile_json, None if data is None else json.dumps(data), ids)


def test_a_value_from_a_node_alone():
    v = value()
    assert (v.node_id, v.alias, v.name, v.datatype, v.nodegroup_id) == ("n-x", "x", "X", "string", "ng")
    assert (v.has_tile, v.tile_id, v.independent, v.is_outer, v.is_inner, v.is_collector) == (
        False,
        None,
        True,
        False,
        False,
        False,
    )
    assert (v.get_tile_json(), v.get_tile_data(), v.get_tile_data_json(), v.child_node_ids) == (None, None, None, [])
    assert json.loads(v.get_node_json())["nodeid"] == "n-x"
    assert repr(v) == 'NativePseudoValue(alias=Some("x"), datatype=string, has_tile=false)'
    bare = value(node_json=json.dumps(node("n-y", None, "number", None)))
    assert bare.alias is None
    assert repr(bare) == "NativePseudoValue(alias=None, datatype=number, has_tile=false)"


def test_tiles_data_and_inner_values():
    no_id = json.dumps({"nodegroup_id": "ng", "resourceinstance_id": "r", "data": {"n-x": 1}})
    v = value(no_id, ids=("c1", "c2"))
    assert (v.has_tile, v.tile_id, v.independent, v.get_tile_data()) == (True, None, False, None)
    assert v.child_node_ids == ["c1", "c2"]
    v.set_tile_data_json("null")
    assert (v.get_tile_data(), v.get_tile_data_json()) == (None, "null")
    v.set_tile_data({"b": 1, "a": [True, 2.5]})
    assert v.get_tile_data_json() == '{"a":[true,2.5],"b":1}'
    v.set_is_inner(True)
    assert (v.datatype, v.alias, v.is_outer) == ("semantic", "x", False)

    outer = value()
    outer.set_inner(v)
    assert outer.is_outer
    inner = outer.get_inner()
    inner.set_tile_data(5)
    assert outer.get_inner().get_tile_data() == {"b": 1, "a": [True, 2.5]}
    assert outer.get_inner() is not outer.get_inner()
    with pytest.raises(RuntimeError) as e:
        outer.set_inner(outer)
    assert e.value.args[0] == "Already mutably borrowed"
    with pytest.raises(TypeError):
        outer.set_inner("x")


@pytest.mark.parametrize(
    "args, error, message",
    [
        (("{",), ValueError, "Failed to parse node: "),
        ((NODE, "{}"), ValueError, "Failed to parse tile: "),
        ((NODE, None, "{"), ValueError, "Failed to parse tile_data: "),
        ((NODE, None, None, "c1"), TypeError, "argument 'child_node_ids'"),
        ((5, None, None, "c1"), TypeError, "argument 'node_json'"),
    ],
)
def test_value_construction_errors(args, error, message):
    with pytest.raises(error) as e:
        brintel.NativePseudoValue(*args)
    assert e.value.args[0].startswith(message)


def test_value_setter_errors_leave_the_value():
    v = value(data=[1])
    with pytest.raises(ValueError) as e:
        v.set_tile_data(float("nan"))
    assert e.value.args[0] == "Cannot convert NaN or Infinity to JSON"
    with pytest.raises(ValueError):
        v.set_tile_data_json("{")
    with pytest.raises(TypeError):
        v.set_is_inner(1)
    assert v.get_tile_data() == [1]


def test_lists():
    empty = brintel.NativePseudoList("a")
    assert (len(empty), empty.is_loaded, empty.is_single) == (0, False, False)
    assert repr(empty) == "NativePseudoList(alias=a, len=0, is_single=false)"
    assert brintel.NativePseudoList.from_values("a", []).is_loaded is True

    t0 = json.dumps(tile("t0", "ng", {"n-x": "zero"}, sortorder=5))
    t1 = json.dumps(tile("t1", "ng", {"n-x": "one"}, parent="p", sortorder=1))
    lst = brintel.NativePseudoList.from_values("x", [value(t0, "zero"), value(t1, "one"), value()], is_single=True)
    assert (len(lst), lst.is_single, lst.alias) == (3, True, "x")
    assert [v.tile_id for v in lst] == ["t0", "t1", None]
    assert [v.tile_id for v in lst.matching_entries()] == [None]
    assert lst.matching_entries(parent_tile_id="t0") == []
    assert [v.tile_id for v in lst.matching_entries("p", "ng")] == ["t1"]
    assert [v.tile_id for v in lst.matching_entries("q", "ng", "other")] == ["t0"]

    first = lst[0]
    first.set_tile_data("changed")
    assert lst[0].get_tile_data() == "zero"
    with pytest.raises(IndexError) as e:
        lst[3]
    assert e.value.args[0] == "Index out of range"
    with pytest.raises(OverflowError):
        lst[-1]

    lst.is_single = False
    assert lst.is_single is False
    with pytest.raises(TypeError):
        lst.is_single = 1
    with pytest.raises(AttributeError):
        del lst.is_single
    with pytest.raises(TypeError):
        brintel.NativePseudoList.from_values("x", ["not a value"])


def test_iteration_and_merging():
    lst = brintel.NativePseudoList("a", True)
    lst.add_value(value())
    it = iter(lst)
    lst.add_value(value(data=2))
    assert iter(it) is it
    assert [v.get_tile_data() for v in it] == [None]
    assert list(it) == []
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(TypeError) as e:
        brintel.PyPseudoListIterator()
    assert e.value.args[0] == "No constructor defined"

    other = brintel.NativePseudoList("b", False)
    other.add_value(value(data=3))
    lst.merge(other)
    assert (lst.alias, lst.is_single, len(lst), len(other)) == ("a", True, 3, 1)
    assert [v.get_tile_data() for v in lst.get_all_values()] == [None, 2, 3]
    with pytest.raises(RuntimeError) as e:
        lst.merge(lst)
    assert e.value.args[0] == "Already mutably borrowed"
    assert len(lst) == 3


def test_classes_are_final():
    for cls in (brintel.NativePseudoValue, brintel.NativePseudoList, brintel.PyPseudoListIterator):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
