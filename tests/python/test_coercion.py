"""Coercion functions and the CoercionResult class: the Python side of each call.

The coercers' own rules are covered by the core tests; these check what crosses
the boundary: Python values in, Python objects and texts out, arguments and
conversion errors.
"""

import inspect
import math
import subprocess
import sys
import textwrap

import pytest

import brintel

U1 = "0b4b5c6d-1234-4abc-8def-0123456789ab"
U2 = "9f8e7d6c-5b4a-4938-a271-605f4e3d2c1b"


@pytest.fixture
def restore_language():
    yield
    brintel.set_current_language("en")


def passthrough(value):
    """The tile data of a datatype the core does not know: the value as JSON."""
    result = brintel.coerce_value("unknown-datatype", value)
    assert not result.is_error
    return result.tile_data


# ---------------------------------------------------------------------------
# The class


def test_result_class():
    cls = brintel.CoercionResult
    assert cls.__doc__ == "Python wrapper for CoercionResult"
    assert cls.__module__ == "brintel"
    docs = {
        "tile_data": "Get the tile data (value for tile.data[nodeid])",
        "display_value": "Get the display value (for ViewModel construction)",
        "is_error": "Check if the result is an error",
        "error": "Get the error message (if any)",
        "is_null": "Check if the result is null (no value, no error)",
    }
    for name, doc in docs.items():
        assert getattr(cls, name).__doc__ == doc
    assert not hasattr(cls, "passthrough")
    with pytest.raises(TypeError) as info:
        cls()
    assert info.value.args == ("No constructor defined",)


def test_result_is_read_only():
    result = brintel.coerce_number(1)
    for name in ["tile_data", "display_value", "is_error", "error", "is_null"]:
        with pytest.raises(AttributeError):
            setattr(result, name, 2)
        with pytest.raises(AttributeError):
            delattr(result, name)
    with pytest.raises(AttributeError):
        result.other = 1
    assert result.tile_data == 1


@pytest.mark.parametrize("name", ["is_error", "tile_data", "__repr__", "other"])
def test_result_class_is_immutable(name):
    # Setting or deleting a class attribute would change every existing result.
    result = brintel.coerce_number(1)
    with pytest.raises(TypeError):
        setattr(brintel.CoercionResult, name, property(lambda self: "changed"))
    if hasattr(brintel.CoercionResult, name):
        with pytest.raises(TypeError):
            delattr(brintel.CoercionResult, name)
    assert result.is_error is False
    assert result.tile_data == 1
    assert repr(result) == "CoercionResult(tile_data=Number(1))"


@pytest.mark.parametrize(
    "result, tile_data, display_value, error, is_null, text",
    [
        (brintel.coerce_number(""), None, None, None, True, "CoercionResult(null)"),
        (brintel.coerce_number(None), None, None, None, True, "CoercionResult(null)"),
        (
            brintel.coerce_number("abc"),
            None,
            None,
            "Cannot parse 'abc' as number",
            False,
            "CoercionResult(error='Cannot parse 'abc' as number')",
        ),
        (brintel.coerce_number("7"), 7, 7, None, False, "CoercionResult(tile_data=Number(7))"),
        (brintel.coerce_number(2.5), 2.5, 2.5, None, False, "CoercionResult(tile_data=Number(2.5))"),
        (
            brintel.coerce_string("abc", "en"),
            {"en": "abc"},
            {"en": "abc"},
            None,
            False,
            'CoercionResult(tile_data=Object {"en": String("abc")})',
        ),
        (brintel.coerce_boolean(False), False, False, None, False, "CoercionResult(tile_data=Bool(false))"),
        (
            brintel.coerce_value("x", ['a"b\\', None, 1e16, -0.0, {}]),
            ['a"b\\', None, 1e16, -0.0, {}],
            ['a"b\\', None, 1e16, -0.0, {}],
            None,
            False,
            'CoercionResult(tile_data=Array [String("a\\"b\\\\"), Null, Number(1e16), Number(-0.0), Object {}])',
        ),
        (
            brintel.coerce_value("x", "tab\there\x01"),
            "tab\there\x01",
            "tab\there\x01",
            None,
            False,
            'CoercionResult(tile_data=String("tab\\there\\u{1}"))',
        ),
        # Unicode passes through the repr unescaped.
        (
            brintel.coerce_value("x", {"ß": "\u00e9\U0001f600"}),
            {"ß": "\u00e9\U0001f600"},
            {"ß": "\u00e9\U0001f600"},
            None,
            False,
            'CoercionResult(tile_data=Object {"ß": String("\u00e9\U0001f600")})',
        ),
    ],
)
def test_result_getters_and_repr(result, tile_data, display_value, error, is_null, text):
    assert type(result) is brintel.CoercionResult
    assert result.tile_data == tile_data
    assert type(result.tile_data) is type(tile_data)
    assert result.display_value == display_value
    assert result.error == error
    assert result.is_error is (error is not None)
    assert result.is_null is is_null
    assert repr(result) == text


def test_getters_return_fresh_objects():
    result = brintel.coerce_value("x", {"a": [1]})
    first = result.tile_data
    first["a"].append(2)
    assert result.tile_data == {"a": [1]}
    assert result.display_value is not result.tile_data


def test_display_value_differs_from_tile_data():
    result = brintel.coerce_resource_instance(U1)
    assert result.tile_data == [{"resourceId": U1}]
    assert result.display_value == U1
    assert repr(result) == f'CoercionResult(tile_data=Array [Object {{"resourceId": String("{U1}")}}])'


# ---------------------------------------------------------------------------
# The functions

FUNCTIONS = [
    ("coerce_number", "(value)", "Coerce a value to a number"),
    ("coerce_non_localized_string", "(value)", "Coerce a value to a non-localized string"),
    ("coerce_edtf", "(value)", "Coerce a value to an EDTF string"),
    ("coerce_date", "(value)", "Coerce a value to a date"),
    ("coerce_string", "(value, language=None)", "Coerce a value to a localized string"),
    ("coerce_url", "(value)", "Coerce a value to a URL"),
    ("coerce_geojson", "(value)", "Coerce a value to GeoJSON"),
    ("coerce_boolean", "(value, config=None)", "Coerce a value to a boolean"),
    ("coerce_domain_value", "(value, config=None)", "Coerce a value to a domain value"),
    ("coerce_domain_value_list", "(value, config=None)", "Coerce a value to a domain value list"),
    ("coerce_concept_value", "(value, config=None)", "Coerce a value to a concept value"),
    ("coerce_concept_list", "(value, config=None)", "Coerce a value to a concept list"),
    ("coerce_resource_instance", "(value, config=None)", "Coerce a value to a resource instance"),
    ("coerce_resource_instance_list", "(value, config=None)", "Coerce a value to a resource instance list"),
    ("coerce_value", "(datatype, value, config=None)", "Coerce a value based on datatype"),
]


def test_group_registration_order_signatures_and_docs():
    names = list(brintel.__all__)
    start = names.index("CoercionResult")
    expected = (
        ["CoercionResult"] + [name for name, _, _ in FUNCTIONS] + ["get_current_language", "set_current_language"]
    )
    assert names[start : start + len(expected)] == expected
    for name, signature, doc in FUNCTIONS:
        function = getattr(brintel, name)
        assert str(inspect.signature(function)) == signature, name
        assert function.__doc__ == doc, name


DOMAIN_CONFIG = {"options": [{"id": U1, "selected": False, "text": {"en": "Red"}}]}
BOOLEAN_CONFIG = {"trueLabel": {"en": "Yes"}, "falseLabel": {"en": "No"}}

# (function, arguments, tile data, display value, error)
COERCIONS = [
    ("coerce_number", ("7",), 7, 7, None),
    ("coerce_number", (1.0,), 1.0, 1.0, None),
    ("coerce_number", (True,), None, None, 'Expected number or numeric string, got "boolean"'),
    ("coerce_number", ([1],), None, None, 'Expected number or numeric string, got "array"'),
    ("coerce_non_localized_string", (5,), "5", "5", None),
    ("coerce_non_localized_string", (False,), "false", "false", None),
    ("coerce_non_localized_string", ({},), None, None, 'Expected string, got "object"'),
    ("coerce_edtf", ("2020~",), "2020~", "2020~", None),
    ("coerce_edtf", (3,), None, None, 'Expected EDTF string, got "number"'),
    ("coerce_date", ({"en": "2020-01-02"},), "2020-01-02", "2020-01-02", None),
    ("coerce_date", (2020,), None, None, 'Expected date string, got "number"'),
    ("coerce_string", ({"fr": "x"},), {"fr": "x"}, {"fr": "x"}, None),
    ("coerce_string", ("abc", "fr"), {"fr": "abc"}, {"fr": "abc"}, None),
    ("coerce_string", (["a"],), None, None, 'Expected string or language dict, got "array"'),
    ("coerce_url", ({"url": "http://a"},), {"url": "http://a"}, {"url": "http://a"}, None),
    ("coerce_url", ({"url": 1},), None, None, "URL 'url' field must be a string, got \"number\""),
    (
        "coerce_geojson",
        ({"type": "FeatureCollection", "features": []},),
        {"features": [], "type": "FeatureCollection"},
        {"features": [], "type": "FeatureCollection"},
        None,
    ),
    ("coerce_geojson", ("x",), None, None, 'GeoJSON must be an object, got "string"'),
    ("coerce_boolean", (1,), True, True, None),
    ("coerce_boolean", (2,), None, None, "Boolean must be true/false or 0/1, got 2"),
    ("coerce_boolean", (True, BOOLEAN_CONFIG), True, {"labels": {"en": "Yes"}, "value": True}, None),
    ("coerce_domain_value", ("Red", DOMAIN_CONFIG), U1, DOMAIN_CONFIG["options"][0], None),
    ("coerce_domain_value_list", ([U1],), [U1], [U1], None),
    ("coerce_domain_value_list", (U1,), None, None, 'Expected domain value list (array), got "string"'),
    ("coerce_concept_value", ({"id": U1},), U1, {"id": U1}, None),
    ("coerce_concept_value", ("x",), None, None, "Concept value must be a UUID, got 'x'"),
    ("coerce_concept_list", ((U1, U2),), [U1, U2], [U1, U2], None),
    ("coerce_resource_instance", ({"resourceId": U1},), [{"resourceId": U1}], U1, None),
    (
        "coerce_resource_instance_list",
        ([U1, {"resourceId": U2}],),
        [{"resourceId": U1}, {"resourceId": U2}],
        [U1, U2],
        None,
    ),
    ("coerce_resource_instance_list", ([U1, "x"],), None, None, "Resource instance list errors: [1]: invalid UUID 'x'"),
    ("coerce_value", ("number", "3"), 3, 3, None),
    ("coerce_value", ("string", "a", {"language": "cy"}), {"cy": "a"}, {"cy": "a"}, None),
    ("coerce_value", ("semantic", {"a": [1, None]}), {"a": [1, None]}, {"a": [1, None]}, None),
]


@pytest.mark.parametrize("name, args, tile_data, display_value, error", COERCIONS)
def test_coercions(name, args, tile_data, display_value, error):
    result = getattr(brintel, name)(*args)
    assert (result.tile_data, result.display_value, result.error) == (tile_data, display_value, error)
    assert result.is_error is (error is not None)
    if tile_data is not None:
        assert type(result.tile_data) is type(tile_data)


def test_keyword_arguments():
    assert brintel.coerce_value(datatype="number", value="3", config=None).tile_data == 3
    assert brintel.coerce_string(value="a", language="de").tile_data == {"de": "a"}
    result = brintel.coerce_boolean(config=BOOLEAN_CONFIG, value=False)
    assert result.display_value == {"labels": {"en": "No"}, "value": False}


@pytest.mark.parametrize(
    "name",
    [
        "coerce_boolean",
        "coerce_domain_value",
        "coerce_domain_value_list",
        "coerce_concept_value",
        "coerce_concept_list",
        "coerce_resource_instance",
        "coerce_resource_instance_list",
    ],
)
@pytest.mark.parametrize("value", [True, "Red", U1, [U1], {"resourceId": U1}, None])
def test_config_none_equals_absent(name, value):
    function = getattr(brintel, name)
    absent, none = function(value), function(value, None)
    assert (absent.tile_data, absent.display_value, absent.error) == (none.tile_data, none.display_value, none.error)
    assert repr(absent) == repr(none)


def test_coerce_value_config_none_equals_absent():
    for datatype, value in [("boolean", True), ("string", "a"), ("domain-value", U1)]:
        assert repr(brintel.coerce_value(datatype, value)) == repr(brintel.coerce_value(datatype, value, None))


def test_current_language_drives_coerce_string(restore_language):
    assert brintel.coerce_string("abc").tile_data == {"en": "abc"}
    brintel.set_current_language("de")
    assert brintel.coerce_string("abc").tile_data == {"de": "abc"}
    assert brintel.coerce_string("abc", None).tile_data == {"de": "abc"}
    assert brintel.coerce_string("abc", language="fr").tile_data == {"fr": "abc"}
    assert brintel.coerce_value("string", "abc").tile_data == {"de": "abc"}
    brintel.set_current_language("en")
    assert brintel.coerce_string("abc").tile_data == {"en": "abc"}


# ---------------------------------------------------------------------------
# Python values to JSON, seen through a pass-through coercion


class Index:
    def __index__(self):
        return 5


class FloatOnly:
    def __float__(self):
        return 0.5


class IntSub(int):
    pass


class ListSub(list):
    pass


class DictSub(dict):
    pass


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, None),
        (True, True),
        (1, 1),
        (1.0, 1.0),
        (-0.0, -0.0),
        (IntSub(3), 3),
        (Index(), 5),
        (FloatOnly(), 0.5),
        ("", ""),
        # Beyond the signed 64-bit range an int becomes the nearest float.
        (2**63 - 1, 2**63 - 1),
        (-(2**63), -(2**63)),
        (2**63, 9.223372036854776e18),
        (2**64 - 1, 1.8446744073709552e19),
        (-(2**63) - 1, -9.223372036854776e18),
        (10**300, 1e300),
        # Tuples go through json.dumps; an unsigned value there that is above the
        # signed range comes back as a float.
        ((1, "a", None), [1, "a", None]),
        (((2**64 - 1,),), [[1.8446744073709552e19]]),
        ({"b": 1, "a": (True, 2.5)}, {"a": [True, 2.5], "b": 1}),
        (ListSub([1, DictSub(x=[])]), [1, {"x": []}]),
        ([[[{"k": [[{}]]}]]], [[[{"k": [[{}]]}]]]),
    ],
)
def test_python_to_json(value, expected):
    result = passthrough(value)
    assert result == expected
    assert type(result) is type(expected)
    if isinstance(expected, float):
        assert math.copysign(1.0, result) == math.copysign(1.0, expected)


@pytest.mark.parametrize("text", ["\u00e9" * 400_000, 'a\u00e9\n\U0001f600"' * 100_000], ids=["accented", "mixed"])
def test_long_non_ascii_text_through_json_dumps(text):
    # A tuple goes through json.dumps, which writes every non-ASCII character
    # as an escape for the JSON reader to decode.
    assert passthrough((text,)) == [text]


def scalar_type(name, module):
    """A stand-in for NumPy's boolean scalar (named bool_ before NumPy 2, bool
    since): truth through __bool__, and a __float__ as the real one has."""
    return type(
        name,
        (),
        {
            "__module__": module,
            "__init__": lambda self, v: setattr(self, "v", v),
            "__bool__": lambda self: self.v,
            "__float__": lambda self: float(self.v),
        },
    )


@pytest.mark.parametrize(
    "name, module, value, expected",
    [
        ("bool_", "numpy", True, True),
        ("bool_", "numpy", False, False),
        ("bool", "numpy", True, True),
        # The same shape outside NumPy is just an object with __float__.
        ("bool_", "other", True, 1.0),
    ],
)
def test_numpy_bool_scalars_become_json_booleans(name, module, value, expected):
    result = passthrough([scalar_type(name, module)(value)])
    assert result == [expected] and type(result[0]) is type(expected)


def test_dict_keys_come_back_sorted_by_bytes():
    result = passthrough({"b": 1, "\u00e9": 2, "a": 3, "Z": 4})
    assert list(result) == ["Z", "a", "b", "\u00e9"]


@pytest.mark.parametrize(
    "value, error, message",
    [
        (float("nan"), ValueError, "Cannot convert NaN or Infinity to JSON"),
        (float("inf"), ValueError, "Cannot convert NaN or Infinity to JSON"),
        ([1, {"a": [-math.inf]}], ValueError, "Cannot convert NaN or Infinity to JSON"),
        # json.dumps writes NaN inside a tuple, which the JSON reader refuses.
        ((math.nan,), ValueError, "Failed to parse JSON: expected value at line 1 column 2"),
        (10**400, ValueError, "Failed to parse JSON: number out of range at line 1 column 401"),
        ({1: "a"}, TypeError, "'int' object cannot be converted to 'str'"),
        ({"a": {None: 1}}, TypeError, "'NoneType' object cannot be converted to 'str'"),
        ({1, 2}, TypeError, "Object of type set is not JSON serializable"),
        (object(), TypeError, "Object of type object is not JSON serializable"),
    ],
)
def test_python_to_json_errors(value, error, message):
    with pytest.raises(error) as info:
        brintel.coerce_value("unknown-datatype", value)
    assert info.value.args == (message,)


class IndexRunning:
    """An integer whose conversion first runs `action`: Python code that a
    value's __index__ may run while its dict is being converted."""

    def __init__(self, action):
        self.action = action

    def __index__(self):
        self.action()
        return 1


@pytest.mark.parametrize(
    "action, expected",
    [
        (lambda d: d.__setitem__("c", 3), "dictionary changed size during iteration"),
        (lambda d: d.pop("b"), "dictionary changed size during iteration"),
        (lambda d: (d.pop("a"), d.__setitem__("c", 3)), "dictionary keys changed during iteration"),
        (lambda d: d.__setitem__("b", 5), {"a": 1, "b": 5}),
        (lambda d: (d.pop("b"), d.__setitem__("c", 3)), {"a": 1, "c": 3}),
    ],
)
def test_dict_changed_during_its_own_conversion(action, expected):
    # The outcome of Python's own iteration over the same change.
    own = {"a": 0, "b": 2}
    try:
        seen = {}
        for key, value in own.items():
            if key == "a":
                action(own)
            seen[key] = 1 if key == "a" else value
        assert seen == expected
    except RuntimeError as error:
        assert str(error) == expected

    value = {}
    value.update(a=IndexRunning(lambda: action(value)), b=2)
    if isinstance(expected, str):
        with pytest.raises(RuntimeError) as info:
            brintel.coerce_value("unknown-datatype", value)
        assert info.value.args == (expected,)
        # Nested one level down the same holds.
        value = {}
        value.update(a=IndexRunning(lambda: action(value)), b=2)
        with pytest.raises(RuntimeError, match=f"^{expected}$"):
            brintel.coerce_value("unknown-datatype", [{"outer": value}])
    else:
        assert passthrough(value) == expected


def test_config_conversion_errors():
    with pytest.raises(ValueError, match="^Cannot convert NaN or Infinity to JSON$"):
        brintel.coerce_boolean(True, {"trueLabel": math.nan})
    with pytest.raises(TypeError):
        brintel.coerce_value("boolean", True, {1: 2})


def test_self_referencing_containers_raise_recursion_error():
    cyclic_list = []
    cyclic_list.append(cyclic_list)
    cyclic_dict = {}
    cyclic_dict["a"] = [cyclic_dict]
    for value in [cyclic_list, cyclic_dict]:
        with pytest.raises(RecursionError):
            brintel.coerce_value("unknown-datatype", value)
        with pytest.raises(RecursionError):
            brintel.coerce_number(value)


def test_deep_nesting_raises_recursion_error():
    deep_list = []
    for _ in range(100_000):
        deep_list = [deep_list]
    deep_dict = {}
    for _ in range(100_000):
        deep_dict = {"a": deep_dict}
    for value in [deep_list, deep_dict]:
        with pytest.raises(RecursionError):
            brintel.coerce_value("unknown-datatype", value)
    with pytest.raises(RecursionError):
        brintel.coerce_geojson(deep_dict)
    with pytest.raises(RecursionError):
        brintel.coerce_boolean(True, deep_dict)
    # Nesting within the limit still works afterwards.
    assert passthrough([[[]]]) == [[[]]]


def test_deep_nesting_with_raised_recursion_limit_is_still_bounded():
    code = textwrap.dedent("""
        import sys
        import brintel
        sys.setrecursionlimit(1_000_000)
        value = []
        for _ in range(100_000):
            value = [value]
        try:
            brintel.coerce_value("unknown-datatype", value)
        except RecursionError:
            print("RecursionError")
        shallow = []
        for _ in range(2_000):
            shallow = [shallow]
        result = brintel.coerce_value("unknown-datatype", shallow)
        print(repr(result)[:46], type(result.tile_data).__name__)
    """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["RecursionError", "CoercionResult(tile_data=Array [Array [Array [ list"]


def test_deep_nesting_on_a_thread_with_a_small_stack():
    # Nesting that the main thread's stack holds but a 256 KiB thread's does
    # not: RecursionError (or, where it fits, the right answer), never a crash.
    code = textwrap.dedent("""
        import sys
        import threading
        import brintel
        sys.setrecursionlimit(20_000)
        threading.stack_size(256 * 1024)
        deep_list = []
        for _ in range(800):
            deep_list = [deep_list]
        deep_dict = {}
        for _ in range(800):
            deep_dict = {"a": deep_dict}
        # A result made on the main thread, as deep as its stack allows (less
        # in builds with larger frames).
        for depth in (3_900, 2_000, 1_000):
            made = []
            for _ in range(depth):
                made = [made]
            try:
                result = brintel.coerce_value("unknown-datatype", made)
                break
            except RecursionError:
                pass
        calls = [
            ("to JSON", lambda: brintel.coerce_value("unknown-datatype", deep_list)),
            ("nested labels", lambda: brintel.NativeRdmCollection.from_nested_labels(
                "L", deep_dict, id="00000000-0000-4000-8000-000000000001")),
            ("to Python", lambda: result.tile_data),
            ("repr", lambda: repr(result).startswith("CoercionResult(tile_data=Array [Array [")),
        ]
        def body():
            for name, call in calls:
                try:
                    answer = call()
                    print(name, "ok" if answer else "wrong answer")
                except RecursionError:
                    print(name, "RecursionError")
        thread = threading.Thread(target=body)
        thread.start()
        thread.join()
        # The last reference to the result dropped on the small thread.
        holder = [result]
        del result
        thread = threading.Thread(target=holder.clear)
        thread.start()
        thread.join()
        print("done")
    """)
    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[:2] == ["to JSON RecursionError", "nested labels RecursionError"]
    assert lines[2] in ("to Python RecursionError", "to Python ok")
    assert lines[3] in ("repr RecursionError", "repr ok")
    assert lines[4:] == ["done"]


# ---------------------------------------------------------------------------
# Argument errors


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda: brintel.coerce_number(), TypeError, "coerce_number() missing 1 required positional argument: 'value'"),
        (
            lambda: brintel.coerce_number(1, 2),
            TypeError,
            "coerce_number() takes 1 positional arguments but 2 were given",
        ),
        (
            lambda: brintel.coerce_boolean(True, None, None),
            TypeError,
            "coerce_boolean() takes from 1 to 2 positional arguments but 3 were given",
        ),
        (
            lambda: brintel.coerce_boolean(True, cfg={}),
            TypeError,
            "coerce_boolean() got an unexpected keyword argument 'cfg'",
        ),
        (
            lambda: brintel.coerce_value("number"),
            TypeError,
            "coerce_value() missing 1 required positional argument: 'value'",
        ),
        (
            lambda: brintel.coerce_value(),
            TypeError,
            "coerce_value() missing 2 required positional arguments: 'datatype' and 'value'",
        ),
        (
            lambda: brintel.coerce_value("number", 1, datatype="x"),
            TypeError,
            "coerce_value() got multiple values for argument 'datatype'",
        ),
        (
            lambda: brintel.coerce_value(1, 1),
            TypeError,
            "argument 'datatype': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.coerce_value(None, 1),
            TypeError,
            "argument 'datatype': 'NoneType' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.coerce_string("a", 1),
            TypeError,
            "argument 'language': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.coerce_string("a", b"en"),
            TypeError,
            "argument 'language': 'bytes' object cannot be converted to 'str'",
        ),
        # The language is an argument of its own: checked before the value is converted.
        (
            lambda: brintel.coerce_string(math.nan, 1),
            TypeError,
            "argument 'language': 'int' object cannot be converted to 'str'",
        ),
    ],
)
def test_argument_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert info.value.args == (message,)


def test_surrogate_texts():
    with pytest.raises(UnicodeEncodeError):
        brintel.coerce_string("a", "\ud800")
    with pytest.raises(UnicodeEncodeError):
        brintel.coerce_string(math.nan, "\ud800")
    with pytest.raises(UnicodeEncodeError):
        brintel.coerce_value("\ud800", 1)
    # As a value, a str with an unpaired surrogate goes through json.dumps,
    # which escapes it; the JSON reader then refuses the unpaired escape.
    with pytest.raises(ValueError) as info:
        brintel.coerce_value("unknown-datatype", "\ud800")
    assert info.value.args == ("Failed to parse JSON: unexpected end of hex escape at line 1 column 8",)
