"""Hypothesis strategies for the generated-conversion tests: small resource
models (nodes without aliases at every level, aliases that are tree keys of
the resource itself, cardinality "1", "n" or none, nodegroups nested three
deep), tiles for them (shared and missing ids, parents that are missing,
their own tile or each other, keys that are no data node of the tile's
nodegroup, nulls), trees for them (every JSON kind under every node, camel
and snake keys together), and a plain-Python reading of where a tree shows a
node's values."""

import collections
import json
from dataclasses import dataclass, field

from hypothesis import strategies as st

GRAPH_ID = "6f1c2d3e-0000-4000-8000-0000000000e7"
RESOURCE_ID = "6f1c2d3e-0000-4000-8000-0000000000e8"
NO_PLAN_ID = "6f1c2d3e-0000-4000-8000-0000000000e9"
ROOT = "root-node"
DATATYPES = ["string", "number", "boolean", "concept", "resource-instance"]
# Aliases that are also keys a tree gives for the resource itself, or for a
# node's own value beside its children.
RESERVED = ["graph_id", "resourceinstanceid", "_"]
UNKNOWN_NODEGROUP = "ng-unknown"


@dataclass
class Model:
    """A generated graph: nodes by id ({"alias", "datatype", "nodegroup",
    "parent"}), nodegroups by id ({"cardinality": "1", "n" or None for
    absent, "parent"}), children of each node in edge order."""

    nodes: dict = field(default_factory=dict)
    nodegroups: dict = field(default_factory=dict)
    children: dict = field(default_factory=lambda: {ROOT: []})

    def add(self, nodeid, alias, datatype, nodegroup, parent):
        self.nodes[nodeid] = {"alias": alias, "datatype": datatype, "nodegroup": nodegroup, "parent": parent}
        self.children[parent].append(nodeid)
        self.children[nodeid] = []

    def members(self, nodegroup):
        """The node ids of one nodegroup."""
        return [n for n, v in self.nodes.items() if v["nodegroup"] == nodegroup]

    def alias_path(self, nodeid):
        """The keys from the tree's top to a node, or None where no tree can
        name it (no such node, the root, a node or ancestor without alias,
        or aliased "_" below a node with a value of its own)."""
        if nodeid not in self.nodes:
            return None
        path = []
        while nodeid != ROOT:
            alias = self.nodes[nodeid]["alias"]
            if not alias or self.key_taken(nodeid):
                return None
            path.append(alias)
            nodeid = self.nodes[nodeid]["parent"]
        return path[::-1]

    def key_taken(self, nodeid):
        """Whether the node is aliased "_" below a node with a value of its
        own, whose value a tree gives under that key."""
        parent = self.nodes[nodeid]["parent"]
        return self.nodes[nodeid]["alias"] == "_" and parent != ROOT and self.nodes[parent]["datatype"] != "semantic"

    def graph_json(self, graph_id=GRAPH_ID):
        """The graph's export; under NO_PLAN_ID with its root listed
        twice, which leaves the graph without a tree plan (its trees take
        the general walk)."""

        def node(nodeid, v):
            return {
                "nodeid": nodeid,
                "alias": v["alias"],
                "name": nodeid.title(),
                "datatype": v["datatype"],
                "nodegroup_id": v["nodegroup"],
                "graph_id": graph_id,
                "is_collector": False,
                "isrequired": False,
                "exportable": False,
                "config": {},
                "hascustomalias": False,
                "issearchable": False,
                "istopnode": v["nodegroup"] is None,
            }

        root = node(ROOT, {"alias": "root", "datatype": "semantic", "nodegroup": None})
        groups = []
        for ng, v in self.nodegroups.items():
            g = {"nodegroupid": ng}
            if v["cardinality"] is not None:
                g["cardinality"] = v["cardinality"]
            if v["parent"] is not None:
                g["parentnodegroup_id"] = v["parent"]
            groups.append(g)
        nodes = [root] + [node(n, v) for n, v in self.nodes.items()]
        return json.dumps(
            {
                "graphid": graph_id,
                "name": {"en": "Generated"},
                "isresource": True,
                "root": root,
                "nodes": nodes + nodes[:1] if graph_id == NO_PLAN_ID else nodes,
                "edges": [
                    {
                        "domainnode_id": v["parent"],
                        "rangenode_id": n,
                        "edgeid": f"{v['parent']}>{n}",
                        "graph_id": graph_id,
                    }
                    for n, v in self.nodes.items()
                ],
                "nodegroups": groups,
                "cards": [],
                "cards_x_nodes_x_widgets": [],
                "functions_x_graphs": [],
            }
        )


@st.composite
def models(draw, max_depth=3):
    model = Model()
    reserved = list(RESERVED)

    def alias(nodeid):
        kind = draw(st.sampled_from(["plain"] * 5 + ["snake"] * 3 + ["none"] * 2 + ["reserved"]))
        if kind == "none":
            return draw(st.sampled_from([None, ""]))
        if kind == "reserved" and reserved:
            return reserved.pop(draw(st.integers(0, len(reserved) - 1)))
        return nodeid.replace("-", "_") + ("_part" if kind == "snake" else "")

    def nodegroup(parent_node, parent_group, depth):
        ng = f"g{len(model.nodes)}"
        model.nodegroups[ng] = {"cardinality": draw(st.sampled_from(["1", "n", None])), "parent": parent_group}
        model.add(ng, alias(ng), draw(st.sampled_from(["semantic"] * 3 + DATATYPES)), ng, parent_node)
        holders = [ng]
        if draw(st.booleans()):
            inner = f"s{len(model.nodes)}"
            model.add(inner, alias(inner), "semantic", ng, ng)
            holders.append(inner)
        for _ in range(draw(st.integers(0, 3))):
            nodeid = f"d{len(model.nodes)}"
            model.add(nodeid, alias(nodeid), draw(st.sampled_from(DATATYPES)), ng, draw(st.sampled_from(holders)))
        if depth < max_depth:
            for _ in range(draw(st.integers(0, 2 if depth == 1 else 1))):
                nodegroup(draw(st.sampled_from(holders)), ng, depth + 1)

    for _ in range(draw(st.integers(1, 3))):
        nodegroup(ROOT, None, 1)
    return model


def value(datatype, k):
    """A value a tile of a node of this datatype stores, told apart by k, and
    written back unchanged by a tree-to-tiles conversion."""
    if datatype == "string":
        return {"en": {"value": f"v{k}", "direction": "ltr"}}
    if datatype == "boolean":
        return k % 2 == 0
    if datatype == "concept":
        return f"00000000-0000-4000-8000-{k:012d}"
    if datatype == "resource-instance":
        return [{"resourceId": f"10000000-0000-4000-8000-{k:012d}"}]
    return k + 0.5 if k % 3 == 0 else k


@st.composite
def tile_sets(draw, model, nulls_only=False):
    """Tiles for a model, in input order, with the oddities of hand-made data."""
    groups = list(model.nodegroups)
    count = draw(st.integers(0, 7))
    chosen = [
        UNKNOWN_NODEGROUP if draw(st.integers(0, 11)) == 0 else draw(st.sampled_from(groups)) for _ in range(count)
    ]
    ids = []
    for i in range(count):
        kind = draw(st.sampled_from(["own"] * 6 + ["shared", "absent", "absent", "null"]))
        ids.append(
            f"t{i}"
            if kind == "own" or (kind == "shared" and i == 0)
            else draw(st.sampled_from(ids))
            if kind == "shared"
            else kind
        )
    semantic = [n for n, v in model.nodes.items() if v["datatype"] == "semantic"]
    tiles = []
    for i, ng in enumerate(chosen):
        t = {"nodegroup_id": ng, "resourceinstance_id": RESOURCE_ID}
        if ids[i] != "absent":
            t["tileid"] = None if ids[i] == "null" else ids[i]
        parent_group = model.nodegroups.get(ng, {}).get("parent")
        proper = [ids[j] for j, g in enumerate(chosen) if g == parent_group and ids[j].startswith("t")]
        parent = draw(st.sampled_from(["proper"] * 4 + ["none", "absent", "any", "gone", "self"]))
        if parent == "proper" and proper:
            t["parenttile_id"] = draw(st.sampled_from(proper))
        elif parent == "any" and any(x.startswith("t") for x in ids):
            t["parenttile_id"] = draw(st.sampled_from([x for x in ids if x.startswith("t")]))
        elif parent == "gone":
            t["parenttile_id"] = "t-gone"
        elif parent == "self" and ids[i].startswith("t"):
            t["parenttile_id"] = ids[i]
        elif parent != "absent":
            t["parenttile_id"] = None
        own = [n for n in model.members(ng) if model.nodes[n]["datatype"] != "semantic"]
        others = [n for n in model.nodes if model.nodes[n]["nodegroup"] != ng]
        keys = draw(st.lists(st.sampled_from(own), unique=True)) if own else []
        if draw(st.integers(0, 3)) == 0:
            strays = [s for s in (semantic, others, [ROOT, "zz-unknown", "N-" + (own or ["x"])[0]]) if s]
            keys.append(draw(st.sampled_from(draw(st.sampled_from(strays)))))
        data = {}
        for key in keys:
            datatype = model.nodes[key]["datatype"] if key in model.nodes else "number"
            null = nulls_only or draw(st.integers(0, 4)) == 0
            data[key] = None if null else value(datatype, len(tiles) * 16 + len(data))
        t["data"] = data
        if draw(st.booleans()):
            t["sortorder"] = draw(st.sampled_from([None, 0, 1, 2]))
        tiles.append(t)
    return tiles


def resource(tiles, bare=False, graph_id=GRAPH_ID):
    if bare:
        return {"graph_id": graph_id, "resourceinstanceid": RESOURCE_ID, "tiles": tiles}
    return {
        "resourceinstance": {"graph_id": graph_id, "resourceinstanceid": RESOURCE_ID, "name": "n", "descriptors": {}},
        "tiles": tiles,
    }


def canonical(v):
    return json.dumps(v, sort_keys=True)


def shown_at(tree, path):
    """Every value a tree shows at a path of keys: lists of groups are
    followed, and at the end a list's elements and a group's own value under
    "_" count as well as the value itself."""
    found = collections.Counter()

    def walk(obj, rest):
        if isinstance(obj, list):
            for element in obj:
                walk(element, rest)
        elif isinstance(obj, dict) and rest[0] in obj:
            if len(rest) == 1:
                end(obj[rest[0]])
            else:
                walk(obj[rest[0]], rest[1:])

    def end(obj):
        found[canonical(obj)] += 1
        for element in obj if isinstance(obj, list) else [obj]:
            if element is not obj:
                found[canonical(element)] += 1
            if isinstance(element, dict) and "_" in element:
                found[canonical(element["_"])] += 1

    walk(tree, path)
    return found


def values_given(tiles):
    """(node id, value) of every non-null tile value, counted."""
    return collections.Counter(
        (k, canonical(v)) for t in tiles for k, v in (t.get("data") or {}).items() if v is not None
    )


def unshown(model, tiles, tree):
    """The non-null tile values the tree does not show at their node's path,
    as (node id, value, times given, times shown)."""
    missing = []
    for (key, v), times in values_given(tiles).items():
        path = model.alias_path(key)
        seen = shown_at(tree, path)[v] if path else 0
        if seen < times:
            missing.append((key, v, times, seen))
    return missing


def camel(alias):
    head, *rest = alias.split("_")
    return head + "".join(p[:1].upper() + p[1:] for p in rest)


@st.composite
def trees(draw, model, nulls_only=False):
    """A tree for a model: each node given any JSON kind (or, with
    nulls_only, nulls, objects and lists holding nothing else), keys by
    alias, by its camel form or both, and keys the graph does not know."""
    counter = iter(range(1, 1 << 30))

    def scalar(datatype):
        kind = draw(st.sampled_from(["fit"] * 5 + ["null", "bool", "int", "float", "str", "uuid"]))
        return {
            "fit": lambda: value(datatype, next(counter)),
            "null": lambda: None,
            "bool": lambda: True,
            "int": lambda: next(counter),
            "float": lambda: next(counter) + 0.25,
            "str": lambda: "text",
            "uuid": lambda: f"20000000-0000-4000-8000-{next(counter):012d}",
        }[kind]()

    def given(nodeid, depth, element=False):
        datatype = model.nodes[nodeid]["datatype"]
        # Mostly the kind the node takes, so that strict conversions often succeed.
        fitting = "object" if model.children[nodeid] and datatype == "semantic" else "scalar"
        # Holding only nulls, a node without children takes null alone (an
        # object or a list is a value of it), one with children groups.
        groups = ["null", "object"] if element else ["null", "object", "list"]
        kinds = (
            (groups if model.children[nodeid] else ["null"])
            if nulls_only
            else [fitting] * 3 + ["scalar", "object", "list"]
        )
        kind = draw(st.sampled_from(kinds if depth < 5 else kinds[:1]))
        if kind == "object":
            return members(nodeid, depth + 1)
        if kind == "list":
            return [given(nodeid, depth + 2, True) for _ in range(draw(st.integers(0, 3)))]
        return None if kind == "null" else scalar(datatype)

    def members(nodeid, depth):
        out = {}
        for child in model.children[nodeid]:
            alias = model.nodes[child]["alias"]
            # The tree's own "resourceinstanceid" stands at the top, and "_"
            # beside a node's children is the node's own value.
            taken = (nodeid == ROOT and alias == "resourceinstanceid") or model.key_taken(child)
            if draw(st.integers(0, 2)) == 0 or (not alias and nulls_only) or taken:
                continue
            forms = [alias] if nulls_only else [alias, alias, camel(alias), "both"] if alias else [child]
            form = draw(st.sampled_from(forms))
            for key in [alias, camel(alias)] if form == "both" else [form]:
                out[key] = given(child, depth)
        if not nulls_only and nodeid != ROOT and model.nodes[nodeid]["datatype"] != "semantic" and draw(st.booleans()):
            out["_"] = scalar(model.nodes[nodeid]["datatype"])
        if not nulls_only and draw(st.integers(0, 9)) == 0:
            aliases = [v["alias"] for v in model.nodes.values() if v["alias"]]
            out[draw(st.sampled_from(["zz", "zz_top", "root"] + aliases))] = scalar("number")
        return out

    tree = members(ROOT, 0)
    tree["resourceinstanceid"] = RESOURCE_ID
    return tree


def distinct_values(tree):
    """The values of a tree that only a node of their own datatype is given
    (texts by language, concept ids, resource references), each given as a
    member's whole value, counted."""
    found = collections.Counter()

    def walk(obj):
        if isinstance(obj, list):
            for element in obj:
                if isinstance(element, (dict, list)):
                    walk(element)
            return
        for member in obj.values():
            if isinstance(member, (dict, list)) and is_distinct(member):
                found[canonical(member)] += 1
            elif isinstance(member, str) and member.startswith("00000000-"):
                found[canonical(member)] += 1
            elif isinstance(member, (dict, list)):
                walk(member)

    walk(tree)
    return found


def is_distinct(v):
    if isinstance(v, dict):
        return list(v) == ["en"] and isinstance(v["en"], dict) and str(v["en"].get("value", "")).startswith("v")
    return len(v) == 1 and isinstance(v[0], dict) and str(v[0].get("resourceId", "")).startswith("10000000-")


def model_of(*rows):
    """A model from rows (node id, alias, datatype, parent node id[,
    cardinality]): a row with a cardinality ("1", "n", or None for absent)
    heads a nodegroup of its id; the others belong to their parent's."""
    model = Model()
    for nodeid, alias, datatype, parent, *cardinality in rows:
        group = model.nodes[parent]["nodegroup"] if parent != ROOT else None
        if cardinality:
            model.nodegroups[nodeid] = {"cardinality": cardinality[0], "parent": group}
            group = nodeid
        model.add(nodeid, alias, datatype, group, parent)
    return model


def tile(tileid, nodegroup, data, parent=None):
    """A tile as the generated ones: no "tileid" member when tileid is None."""
    t = {"nodegroup_id": nodegroup, "resourceinstance_id": RESOURCE_ID, "data": data}
    if tileid is not None:
        t["tileid"] = tileid
    if parent is not None:
        t["parenttile_id"] = parent
    return t


def model_from_graph(graph):
    """The shape of a graph (as get_graph_json writes it) as a model: its
    nodes, aliases, nesting and cardinalities, with datatypes other than the
    generated ones read as string, so that generated values fit."""
    model = Model()
    groups = {ng["nodegroupid"]: ng for ng in graph.get("nodegroups") or ()}
    children = collections.defaultdict(list)
    for edge in graph["edges"]:
        children[edge["domainnode_id"]].append(edge["rangenode_id"])
    nodes = {n["nodeid"]: n for n in graph["nodes"]}
    queue, seen = [(graph["root"]["nodeid"], ROOT)], set()
    while queue:
        nodeid, parent = queue.pop(0)
        for child in children[nodeid]:
            n = nodes.get(child)
            if child in seen or not n or not n.get("nodegroup_id"):
                continue
            seen.add(child)
            group = n["nodegroup_id"]
            if group not in model.nodegroups:
                parent_group = (groups.get(group) or {}).get("parentnodegroup_id")
                model.nodegroups[group] = {
                    "cardinality": (groups.get(group) or {}).get("cardinality"),
                    "parent": parent_group,
                }
            datatype = n["datatype"] if n["datatype"] in DATATYPES + ["semantic"] else "string"
            model.add(child, n.get("alias"), datatype, group, parent)
            queue.append((child, child))
    return model
