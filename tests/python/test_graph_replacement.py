"""A graph registered again under its id: every conversion entry point then
reads the new graph, its node aliases and its collections, never what was
made from the graph it replaced (prepared forms, key strs, label answers),
whichever entry point made that earlier."""

import json

import pytest

import brintel
from conversion_model import graph_json, resource

GID = "6f1c2d3e-0000-4000-8000-0000000000c7"
TEXT_TILE = {
    "tileid": "t-name",
    "nodegroup_id": "ng-name",
    "parenttile_id": None,
    "sortorder": 0,
    "resourceinstance_id": "res-1",
    "data": {"n-text": {"en": {"value": "Ada", "direction": "ltr"}}},
}
CONCEPT = {"old": "7a7a7a7a-2222-4222-8222-222222222222", "new": "9b9b9b9b-3333-4333-8333-333333333333"}


def graph(text_alias, collection):
    return (
        graph_json(GID).replace('"name_text"', json.dumps(text_alias)).replace('"coll-types"', json.dumps(collection))
    )


def labels_cache():
    cache = brintel.NativeRdmCache()
    for collection, concept in (("coll-old", CONCEPT["old"]), ("coll-new", CONCEPT["new"])):
        cache.add_collection_from_json(collection, json.dumps([{"id": concept, "prefLabel": {"en": "Primary"}}]))
    return cache


def resource_text():
    r = resource([TEXT_TILE])
    r["resourceinstance"]["graph_id"] = GID
    return json.dumps(r)


def tree(alias):
    return json.dumps({"name": {alias: "Ada", "name_type": "Primary"}})


def tiles_tree_aliases(_alias):
    return set(brintel.tiles_to_json_tree(resource_text())["name"])


def batch_tree_aliases(_alias):
    out = brintel.batch_tiles_to_trees(json.dumps([json.loads(resource_text())]), strict=False)
    return set(out["results"][0]["name"])


def name_tile_data(out):
    (tile,) = [t for t in out["tiles"] if t["nodegroup_id"] == "ng-name"]
    return tile["data"]


def single_tiles(alias):
    out = brintel.json_tree_to_tiles(tree(alias), "res-1", GID, strict=False, rdm_cache=labels_cache())
    return name_tile_data(out["business_data"]["resources"][0])


def batch_tiles(alias):
    out = brintel.batch_trees_to_tiles(json.dumps([json.loads(tree(alias))]), GID, strict=False)
    return name_tile_data(out["business_data"]["resources"][0])


def iterator_tiles(alias):
    (step,) = list(brintel.TreeToTilesIterator([tree(alias)], GID, strict=False))
    return name_tile_data(step["resource"])


def resolved_type(alias):
    return json.loads(brintel.resolve_labels_in_tree(tree(alias), GID, labels_cache()))["name"]["name_type"]


@pytest.mark.parametrize(
    "read, expect",
    [
        (tiles_tree_aliases, lambda got, alias, concept: got == {alias}),
        (batch_tree_aliases, lambda got, alias, concept: got == {alias}),
        (single_tiles, lambda got, alias, concept: got["n-text"] == {"en": "Ada"} and got["n-type"] == concept),
        (batch_tiles, lambda got, alias, concept: got["n-text"] == {"en": "Ada"}),
        (iterator_tiles, lambda got, alias, concept: got["n-text"] == {"en": "Ada"}),
        (resolved_type, lambda got, alias, concept: got == concept),
    ],
    ids=lambda p: getattr(p, "__name__", ""),
)
def test_each_entry_point_reads_the_graph_registered_last(read, expect):
    versions = [("name_text", "coll-old", "old"), ("title_text", "coll-new", "new"), ("name_text", "coll-old", "old")]
    for alias, collection, concept in versions:
        brintel.register_graph(graph(alias, collection))
        # Twice: the second call meets what the first made and kept.
        for _ in range(2):
            got = read(alias)
            assert expect(got, alias, CONCEPT[concept]), (alias, got)
