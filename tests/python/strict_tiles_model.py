"""Tiles and resources as the strict tiles-to-tree tests write them, shared
by the tests of values a tree leaves out."""


def tile(tileid, nodegroup, data, parent=None, sortorder=None):
    """A tile of resource "res"; a None id, parent or sort order is left out."""
    t = {"nodegroup_id": nodegroup, "resourceinstance_id": "res", "data": data}
    if tileid:
        t["tileid"] = tileid
    if parent:
        t["parenttile_id"] = parent
    if sortorder is not None:
        t["sortorder"] = sortorder
    return t


def resource(tiles, graph_id):
    """Resource "res" of the graph with these tiles."""
    return {
        "resourceinstance": {"graph_id": graph_id, "resourceinstanceid": "res", "name": "n", "descriptors": {}},
        "tiles": tiles,
    }
