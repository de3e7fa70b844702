"""`json_tree_to_tiles` reads a tree's text without building the parsed tree.
What it gives must not depend on how the text is written: members in any
order, a key repeated (the last kept, as a parsed object keeps it; strict
refuses the repeat), escapes, blanks. Each written form must convert as the
canonical text of the same tree does (whose conversion the reference tests
check), and a text the JSON reader refuses must fail with the reader's own
message and place."""

import json
import re

import pytest

import brintel
from tree_reference_model import GRAPH_ID, generated_trees, graph, named  # noqa: F401 (fixture)


def members(value, order):
    return [(k, value[k]) for k in order(list(value))]


NO_DECOY = object()


def write(value, order=lambda keys: keys, decoy=NO_DECOY, ensure_ascii=False, sep=(",", ":")):
    """JSON text of `value` with each object's members in `order`, and, with
    `decoy`, each member preceded by the same key holding `decoy`."""
    dump = lambda v: json.dumps(v, ensure_ascii=ensure_ascii, separators=sep)
    if isinstance(value, dict):
        parts = []
        for k, v in members(value, order):
            key = dump(k)
            if decoy is not NO_DECOY:
                parts.append(key + sep[1] + dump(decoy))
            parts.append(key + sep[1] + write(v, order, decoy, ensure_ascii, sep))
        return "{" + sep[0].join(parts) + "}"
    if isinstance(value, list):
        return "[" + sep[0].join(write(v, order, decoy, ensure_ascii, sep) for v in value) + "]"
    return dump(value)


def escaped_keys(value):
    """The text with every key's first letter written as a \\u escape."""
    if isinstance(value, dict):
        parts = []
        for k, v in value.items():
            key = json.dumps(k)
            if len(k) > 0 and k[0].isascii():
                key = '"\\u%04x' % ord(k[0]) + key[2:]
            parts.append(key + ": " + escaped_keys(v))
        return "{" + ", ".join(parts) + "}"
    if isinstance(value, list):
        return "[" + ", ".join(escaped_keys(v) for v in value) + "]"
    return json.dumps(value, ensure_ascii=True)


WRITTEN_FORMS = {
    "reversed members": lambda t: write(t, order=lambda keys: keys[::-1]),
    "each key first given null": lambda t: write(t, decoy=None),
    "each key first given an object": lambda t: write(t, decoy={"_": "decoy", "v_string": "decoy"}),
    "each key first given a list": lambda t: write(t, decoy=[{"sub_note": "decoy"}, None]),
    "ascii escapes and blanks": lambda t: write(t, ensure_ascii=True, sep=(" ,\n ", " :\t")),
    "escaped keys": escaped_keys,
}


def outcome(text, resource_id, **options):
    try:
        out = brintel.json_tree_to_tiles(text, resource_id, GRAPH_ID, **options)
    except ValueError as e:
        return "error", str(e)
    return "ok", named(json.dumps(out))


REPEATED = re.compile(
    r"Field '[^']*' appears twice (in '[^']*'|at the top level of the tree): only the last is read, so the value "
    r"before it would be lost; give it once"
)


@pytest.mark.parametrize("form", WRITTEN_FORMS)
@pytest.mark.parametrize("strict", [False, True])
def test_written_forms_convert_as_the_canonical_text(form, strict):
    for i, tree in enumerate(generated_trees()):
        canonical = json.dumps(tree)
        text = WRITTEN_FORMS[form](tree)
        assert json.loads(text) == tree
        rid = tree["resourceinstanceid"]
        if strict and form.startswith("each key first given"):
            # Every tree gives "resourceinstanceid": the decoy before it is a
            # value strict refuses to lose.
            kind, message = outcome(text, rid, strict=True)
            assert kind == "error" and REPEATED.fullmatch(message), (i, message)
            continue
        assert outcome(text, rid, strict=strict) == outcome(canonical, rid, strict=strict), i


def test_strict_unknown_keys_are_named_in_byte_order_whatever_their_order_in_the_text():
    tree = {
        "resourceinstanceid": "k",
        "zz_unknown": 1,
        "all_types": {"v_string": "x", "yy_unknown": 2, "b_unknown": 3},
        "a_unknown": 4,
    }
    for order in (lambda keys: keys, lambda keys: keys[::-1], sorted):
        text = write(tree, order=order)
        assert outcome(text, "k", strict=True) == ("error", "Unknown field 'a_unknown' not found in graph aliases")
        inner = dict(tree)
        del inner["zz_unknown"], inner["a_unknown"]
        kind, message = outcome(write(inner, order=order), "k", strict=True)
        assert kind == "error" and message.startswith("Unknown field 'b_unknown' in 'all_types'"), message


def deep(depth, inner="1"):
    return "[" * depth + inner + "]" * depth


# Texts the reader refuses, each beside a valid tree text it is made from.
TREE = '{"all_types": {"v_string": "x", "v_number": 1}}'
REFUSED = [
    TREE[:-1],
    TREE + "x",
    TREE + ",",
    TREE.replace(":", "", 1),
    TREE.replace('"x"', '"\\ud800"'),
    TREE.replace('"x"', '"\\q"'),
    TREE.replace("1}", "01}"),
    TREE.replace("1}", "1e400}"),
    TREE.replace("1}", "-}"),
    TREE.replace('"x"', deep(126)),
    '{"all_types": ' + deep(130, '{"a": 1}') + "}",
    "",
    "[",
    "{'a': 1}",
]
# Texts the reader takes whatever the tree makes of them.
TAKEN = [
    '{"all_types": {"v_string": ' + deep(125) + "}}",
    "[" + TREE + "]",
    "[]",
    "null",
    '"text"',
    "7",
    TREE.replace("1}", "18446744073709551616}"),
    TREE.replace("1}", "-0.0e-400}"),
]


@pytest.mark.parametrize("text", REFUSED + TAKEN)
@pytest.mark.parametrize("strict", [False, True])
def test_texts_fail_with_the_readers_message_or_convert(text, strict):
    """Refused texts give the message of the reader that builds the parsed
    tree (the label resolution reads the tree that way); taken ones convert
    or fail exactly as their canonical text does."""
    try:
        brintel.resolve_labels_in_tree(text, GRAPH_ID)
        refused = None
    except ValueError as e:
        refused = str(e)
    assert (refused is not None) == (text in REFUSED), refused
    kind, got = outcome(text, "r", strict=strict)
    if refused is not None:
        assert (kind, got) == ("error", refused)
    else:
        assert (kind, got) == outcome(json.dumps(json.loads(text)), "r", strict=strict)
