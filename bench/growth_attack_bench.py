"""Growth with the input, at 1x, 4x and 16x, of jobs whose input an attacker
chooses, each beside the same job on ordinary input of the same size in the
same run:

- tiles_to_json_tree with n tiles of one nodegroup whose ids share a slot of
  a hash table without a secret (crafted) or are random UUIDs (ordinary);
- ResourceRegistry.merge_from_resources with one tile of n data keys, the
  keys crafted the same way against a multiply and shift hash, or random;
- register_graph with n nodes whose ids are crafted or random, and
  apply_mutations_from_json (one rename) on that graph;
- tiles_to_json_tree with n tiles of one nodegroup sharing one tile id, each
  named as parent by a tile of a single (cardinality 1) child nodegroup
  (crafted), against n parents each with its own id and child (ordinary);
  both through the straight rendering and the general one;
- tiles_to_json_tree with n tiles of one nodegroup sharing one tile id
  (crafted), each showing its own value, against n tiles with ids of their
  own (ordinary);
- batch_tiles_to_trees of one tile of n data members over a graph without a
  tree plan, strict (crafted: it notes each member the walk reads) against
  lenient (ordinary);
- register_graph of a resource model with a node without an alias and n
  aliased nodes in one chain of edges apart from the root (crafted: no tree
  shows them, and the warning asks what keeps each out), against n aliased
  nodes below the root (ordinary).

The crafted keys come from the collision_keys program (bench/collision_keys.cpp,
built with -DBRINTEL_BUILD_BENCH=ON): UUID texts whose hash under a fixed key
has its low bits zero, so that any table of up to that many slots hashing
them that way puts them all in one slot. brintel's tables key their hash per
process, so these keys are as ordinary to them as random ones.

Prints processor seconds per run (the least of three, crafted and ordinary in
turn) and the growth factor from one size to the next (4.0 is linear, 16.0
quadratic), crafted and ordinary. `--factors` runs other multiples of each
job's size (linear growth is then the ratio of a factor to the one before).

Processor seconds count the system's time too. A call whose storage outgrows
what the allocators keep from one call to the next takes its pages afresh
from the system, zero-filled, on every call (glibc gives the top of its heap
back once its free part passes a threshold, CPython its emptied arenas): the
time per element then steps up once, by up to some 2.5 times for a list of
small tiles (somewhere between 5,000 and 40,000 tiles, as the process's
earlier calls set the threshold), and the growth figure across that step
reaches 8 to 10 for four times the input while the instructions per element
stay the same. Past the step growth is linear again. `--faults` adds the minor page faults a call takes, per 1,000
elements of n, crafted and ordinary (one further call of each).
Run: python3 bench/growth_attack_bench.py [path/to/collision_keys] [--scale 1.0] [--only TEXT...]
                                          [--factors 1 4 16] [--faults]
"""

import argparse
import json
import os
import resource
import subprocess
import uuid
import warnings

import brintel
from timing import least_interleaved

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GRAPH_ID = "5b0c7a1e-0000-4000-8000-0000000000a1"


CRAFTED = {}


def crafted_keys(exe, kind, n, bits):
    """The first n keys for hash `kind` sharing `bits` low bits (the program
    finds them in a fixed order, so a shorter list is a prefix of a longer)."""
    known = CRAFTED.get((kind, bits), [])
    if len(known) < n:
        out = subprocess.run([exe, kind, str(n), str(bits)], check=True, capture_output=True, text=True).stdout
        known = CRAFTED[kind, bits] = out.split()
    return known[:n]


def random_keys(n):
    return [str(uuid.uuid4()) for _ in range(n)]


def node(nodeid, alias, datatype, nodegroup, graph_id=GRAPH_ID):
    return {
        "nodeid": nodeid,
        "alias": alias,
        "name": alias,
        "datatype": datatype,
        "nodegroup_id": nodegroup,
        "graph_id": graph_id,
        "is_collector": False,
        "isrequired": False,
        "exportable": False,
        "config": {},
        "hascustomalias": False,
        "issearchable": False,
        "istopnode": nodegroup is None,
    }


def graph_json(graph_id, nodes, edges, nodegroups):
    return json.dumps(
        {
            "graphid": graph_id,
            "name": {"en": "Attack"},
            "root": nodes[0],
            "nodes": nodes,
            "edges": [
                {"domainnode_id": a, "rangenode_id": b, "edgeid": f"{a}-{b}", "graph_id": graph_id} for a, b in edges
            ],
            "nodegroups": nodegroups,
        }
    )


def tile_graph():
    """A root, a nodegroup g (cardinality n) with a number node, and below it
    a nodegroup s of cardinality 1."""
    nodes = [
        node("r", "root", "semantic", None),
        node("g", "group", "semantic", "g"),
        node("k", "count", "number", "g"),
        node("s", "sub", "semantic", "s"),
    ]
    return graph_json(
        GRAPH_ID,
        nodes,
        [("r", "g"), ("g", "k"), ("g", "s")],
        [{"nodegroupid": "g", "cardinality": "n"}, {"nodegroupid": "s", "cardinality": "1", "parentnodegroup_id": "g"}],
    )


def tile(tileid, group, data, parent=None):
    return {
        "tileid": tileid,
        "nodegroup_id": group,
        "resourceinstance_id": "res",
        "sortorder": None,
        "parenttile_id": parent,
        "data": data,
        "provisionaledits": None,
    }


def resource_text(tiles):
    return json.dumps(
        {"resourceinstance": {"graph_id": GRAPH_ID, "resourceinstanceid": "res", "name": "n"}, "tiles": tiles}
    )


def group_tiles(keys):
    return resource_text([tile(k, "g", {"k": i}) for i, k in enumerate(keys)])


def registry_text(keys):
    data = {k: i for i, k in enumerate(keys)}
    return json.dumps(
        [
            {
                "resourceinstance": {"graph_id": GRAPH_ID, "resourceinstanceid": "res", "name": "n"},
                "tiles": [tile("t", "g", data)],
            }
        ]
    )


def node_graph(keys):
    graph_id = "5b0c7a1e-0000-4000-8000-0000000000b2"
    nodes = [node("r", "root", "semantic", None, graph_id)]
    nodes += [node(k, f"n{i}", "string", "g", graph_id) for i, k in enumerate(keys)]
    return graph_json(graph_id, nodes, [("r", k) for k in keys], [{"nodegroupid": "g", "cardinality": "n"}])


RENAME = json.dumps({"mutations": [{"RenameNode": {"node_id": "n0", "alias": "renamed", "name": "Renamed"}}]})


def shared_parent(n, shared):
    parents = [tile("T" if shared else f"p{i}", "g", {"k": i}) for i in range(n)]
    children = [tile(f"c{i}", "s", {}, "T" if shared else f"p{i}") for i in range(n)]
    return resource_text(parents + children)


def shared_id(n, shared):
    return resource_text([tile("T" if shared else f"p{i}", "g", {"k": i}) for i in range(n)])


def wide_resource(n, strict):
    """One tile of n string values over a graph of n string nodes below one
    group node, listed twice (so the graph has no tree plan); the text and the
    strictness, for `wide_batch`."""
    graph_id = f"5b0c7a1e-0000-4000-8000-{n:012d}"
    nodes = [node("r", "root", "semantic", None, graph_id), node("g", "group", "semantic", "g", graph_id)]
    nodes += [node(f"x{i}", f"x{i}", "string", "g", graph_id) for i in range(n)]
    graph = json.loads(
        graph_json(
            graph_id,
            nodes + [nodes[1]],
            [("r", "g")] + [("g", f"x{i}") for i in range(n)],
            [{"nodegroupid": "g", "cardinality": "1"}],
        )
    )
    graph["isresource"] = False
    brintel.register_graph(json.dumps(graph))
    data = {f"x{i}": {"en": "v"} for i in range(n)}
    text = json.dumps(
        [
            {
                "resourceinstance": {"graph_id": graph_id, "resourceinstanceid": "res", "name": "n"},
                "tiles": [tile("t", "g", data)],
            }
        ]
    )
    return text, strict


def wide_batch(job):
    text, strict = job
    return brintel.batch_tiles_to_trees(text, strict=strict)


def chain_graph(n, detached):
    graph_id = "5b0c7a1e-0000-4000-8000-0000000000c3"
    nodes = [node("r", "root", "semantic", None, graph_id), dict(node("na", None, "string", "g", graph_id), name="na")]
    nodes += [node(f"c{i}", f"c{i}", "string", "g", graph_id) for i in range(n)]
    edges = [("r", "na")] + [(f"c{i}", f"c{i + 1}") if detached else ("r", f"c{i}") for i in range(n)]
    graph = json.loads(
        graph_json(graph_id, nodes, [e for e in edges if e[1] != f"c{n}"], [{"nodegroupid": "g", "cardinality": "n"}])
    )
    graph.update(isresource=True, cards=[], cards_x_nodes_x_widgets=[], functions_x_graphs=[])
    return json.dumps(graph)


def register_quietly(text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return brintel.register_graph(text)


def minor_faults(fn):
    """The minor page faults one call of fn takes."""
    before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    fn()
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before


def general(text):
    return '{"business_data": 0, ' + text[1:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exe", nargs="?", default=os.path.join(ROOT, "build-bench", "collision_keys"))
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies every input size")
    parser.add_argument("--only", nargs="*", default=[], help="runs the jobs whose name holds one of these texts")
    parser.add_argument("--factors", type=int, nargs="+", default=[1, 4, 16], help="the sizes, as multiples of a job's")
    parser.add_argument("--faults", action="store_true", help="adds the page faults a call takes per 1,000 of n")
    args = parser.parse_args()
    brintel.register_graph(tile_graph())

    def keyed(kind, bits, base, make, run):
        """A job over n keys: crafted ones against hash `kind` (sharing `bits`
        low bits; the largest size's found at once), or random ones."""
        largest = int(base * max(args.factors) * args.scale)
        return (
            base,
            lambda n: make(crafted_keys(args.exe, kind, max(n, largest), bits)[:n]),
            lambda n: make(random_keys(n)),
            run,
        )

    jobs = [
        ("tiles_to_json_tree, group tile ids", *keyed("text", 14, 625, group_tiles, brintel.tiles_to_json_tree)),
        (
            "merge_from_resources, data keys",
            *keyed(
                "mx",
                16,
                625,
                registry_text,
                lambda t: brintel.ResourceRegistry().merge_from_resources(t, store_full=True),
            ),
        ),
        ("register_graph, node ids", *keyed("text", 14, 250, node_graph, brintel.register_graph)),
        (
            "apply_mutations_from_json, node ids",
            *keyed("text", 14, 250, node_graph, lambda g: brintel.apply_mutations_from_json(g, RENAME)),
        ),
        (
            "tiles_to_json_tree, one shared parent id",
            250,
            lambda n: shared_parent(n, True),
            lambda n: shared_parent(n, False),
            brintel.tiles_to_json_tree,
        ),
        (
            "the same, general rendering",
            250,
            lambda n: general(shared_parent(n, True)),
            lambda n: general(shared_parent(n, False)),
            brintel.tiles_to_json_tree,
        ),
        (
            "tiles_to_json_tree, one id for every tile",
            2500,
            lambda n: shared_id(n, True),
            lambda n: shared_id(n, False),
            brintel.tiles_to_json_tree,
        ),
        (
            "batch_tiles_to_trees, strict, n members",
            2000,
            lambda n: wide_resource(n, True),
            lambda n: wide_resource(n, False),
            wide_batch,
        ),
        (
            "register_graph, a chain no tree shows",
            2000,
            lambda n: chain_graph(n, True),
            lambda n: chain_graph(n, False),
            register_quietly,
        ),
    ]
    faults_head = f" {'faults/1k':>10} {'faults/1k':>10}" if args.faults else ""
    print(f"{'job':40} {'n':>7} {'crafted s':>10} {'growth':>7} {'ordinary s':>11} {'growth':>7}{faults_head}")
    for name, base, crafted, ordinary, run in jobs:
        if args.only and not any(part in name for part in args.only):
            continue
        previous = None
        for factor in args.factors:
            n = int(base * factor * args.scale)
            bad, good = crafted(n), ordinary(n)
            mine, other = least_interleaved([lambda: run(bad), lambda: run(good)], 3)
            growth = "" if previous is None else f"{mine / previous[0]:.1f}"
            other_growth = "" if previous is None else f"{other / previous[1]:.1f}"
            faults = ""
            if args.faults:
                faults = "".join(f" {minor_faults(lambda: run(x)) * 1000 / n:>10.1f}" for x in (bad, good))
            print(f"{name:40} {n:>7} {mine:>10.4f} {growth:>7} {other:>11.4f} {other_growth:>7}{faults}", flush=True)
            previous = (mine, other)


if __name__ == "__main__":
    main()
