"""tiles_to_json_tree on the bare form of a resource ({"graph_id",
"resourceinstanceid", "tiles"}, no "resourceinstance") against the same
resource as exported, per call, measured side by side in one run (bare time /
exported time, lower is better):

  3-tile resources          the corpus resources of three tiles
  whole corpus              every corpus resource of a registered graph
  without descriptors       the 3-tile resources over copies of their graphs
                            without a descriptor function

The bare form's tree shows the descriptors made from its tiles, which the
exported form carries ready made: the third row shows the cost of the route
itself, the first two with the descriptors' making. The trees of both forms
are checked equal (their descriptors and legacy ids aside) before anything is timed.

Usage: python3 bench/bare_resource_bench.py [--rounds R]   (after `pip install .`)
"""

import argparse
import json
import warnings

import brintel
import corpus
from timing import least_interleaved

# What an exported tree shows that the bare form does not give.
EXPORTED_KEYS = ("_name", "_description", "_map_popup", "_slug", "legacyid")


def bare(resource, graph_id=None):
    instance = resource["resourceinstance"]
    return json.dumps(
        {
            "graph_id": graph_id or instance["graph_id"],
            "resourceinstanceid": instance["resourceinstanceid"],
            "tiles": resource["tiles"],
        }
    )


def without_descriptors(tree):
    return {k: v for k, v in tree.items() if k not in EXPORTED_KEYS and k != "graph_id"}


def plain_copies(graph_ids):
    """Copies of the graphs of `graph_ids` under new ids, without their
    function bindings (so without descriptors); old id -> new id."""
    copies = {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        for _, text, _ in corpus.graphs():
            for graph_id in graph_ids - copies.keys():
                if graph_id not in text:
                    continue
                new_id = graph_id[:-12] + "0000000000b1"
                doc = json.loads(text.replace(graph_id, new_id))
                for g in doc.get("graph", [doc]):
                    if g.get("graphid") == new_id:
                        g["functions_x_graphs"] = []
                        try:
                            brintel.register_graph(json.dumps(g))
                            copies[graph_id] = new_id
                        except ValueError:
                            pass
    return copies


def ratio(exported, bared, rounds):
    def run(texts):
        return lambda: [brintel.tiles_to_json_tree(t) for t in texts]

    a, b = least_interleaved([run(exported), run(bared)], rounds)
    return b / a


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    resources = corpus.resources_of_graphs(corpus.register_graphs(brintel))
    small = [r for r in resources if len(r["tiles"]) == 3]
    copies = plain_copies({r["resourceinstance"]["graph_id"] for r in small})
    small_plain = [r for r in small if r["resourceinstance"]["graph_id"] in copies]
    rows = [
        ("3-tile resources", [json.dumps(r) for r in small] * 20, [bare(r) for r in small] * 20),
        ("whole corpus", [json.dumps(r) for r in resources], [bare(r) for r in resources]),
        (
            "without descriptors",
            [json.dumps(r) for r in small_plain] * 20,
            [bare(r, copies[r["resourceinstance"]["graph_id"]]) for r in small_plain] * 20,
        ),
    ]
    for _, exported, bared in rows:
        for e, b in zip(exported, bared):
            assert without_descriptors(brintel.tiles_to_json_tree(e)) == without_descriptors(
                brintel.tiles_to_json_tree(b)
            )
    print(f"{'row':<22} {'resources':>9}  bare / exported")
    for name, exported, bared in rows:
        print(f"{name:<22} {len(exported):>9}  {ratio(exported, bared, args.rounds):.2f}")


if __name__ == "__main__":
    main()
