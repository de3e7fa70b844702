"""Tiles to tree through the reference rendering (the route that builds a
JSON value before the Python objects, taken by tiles_to_json_tree for a text
whose "business_data" key holds no resource list), against the plain-Python
converter of tiles_to_tree_bench and against the fast route on the same
resources, measured side by side in one run (brintel time / other time, lower
is better):

  corpus: loop of tiles_to_json_tree over the modern corpus resources
  wide:   one resource of n tiles of a repeated group below the root, each
          with a single child tile, at 1x, 4x and 16x (the index of a long
          list of tiles, and its growth with the input); the fast route
          also against json.loads of the same text

Both routes' trees are checked equal before anything is timed. Every row is
the least processor time over `--rounds` interleaved rounds.

Usage: python3 bench/reference_route_bench.py [--rounds R]   (after `pip install .`)
"""

import argparse
import json
import os
import sys
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import brintel
from growth_attack_bench import resource_text, tile, tile_graph
from tiles_to_tree_bench import modern_corpus
from timing import least_interleaved


def reference(text):
    """The same resource, sent down the reference rendering."""
    return '{"business_data": 0, ' + text[1:]


def wide(n):
    """n tiles of group g under the root, each named as parent by a tile of
    the single child group s."""
    parents = [tile(f"p{i}", "g", {"k": i}) for i in range(n)]
    children = [tile(f"c{i}", "s", {}, f"p{i}") for i in range(n)]
    return resource_text(parents + children)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()

    with warnings.catch_warnings():
        # The older models' nodes without an alias draw a warning each.
        warnings.simplefilter("ignore", UserWarning)
        texts, dicts, converters = modern_corpus(brintel)
    plain = [converters[r["resourceinstance"]["graph_id"]] for r in dicts]
    refs = [reference(t) for t in texts]
    to_tree = brintel.tiles_to_json_tree
    for text, ref in zip(texts, refs):
        if to_tree(text) != to_tree(ref):
            sys.exit("the two routes differ on a corpus resource")
    loads = json.loads
    pairs = list(zip(texts, plain))
    ref_t, fast_t, plain_t = least_interleaved(
        [
            lambda: [to_tree(t) for t in refs],
            lambda: [to_tree(t) for t in texts],
            lambda: [c(loads(t)) for t, c in pairs],
        ],
        args.rounds,
    )
    print(f"{len(texts)} corpus resources; trees equal on both routes")
    print(f"{'work':34} {'ms':>8} {'other ms':>9} {'ratio':>6}")
    print(f"{'corpus: reference vs loads+plain':34} {ref_t * 1e3:8.2f} {plain_t * 1e3:9.2f} {ref_t / plain_t:6.2f}x")
    print(f"{'corpus: reference vs fast route':34} {ref_t * 1e3:8.2f} {fast_t * 1e3:9.2f} {ref_t / fast_t:6.2f}x")

    brintel.register_graph(tile_graph())
    for factor in (1, 4, 16):
        n = 500 * factor
        text = wide(n)
        ref = reference(text)
        if to_tree(text) != to_tree(ref):
            sys.exit("the two routes differ on the wide resource")
        ref_t, fast_t, loads_t = least_interleaved(
            [lambda: to_tree(ref), lambda: to_tree(text), lambda: loads(text)], args.rounds
        )
        name = f"wide {n}: reference vs fast route"
        print(f"{name:34} {ref_t * 1e3:8.2f} {fast_t * 1e3:9.2f} {ref_t / fast_t:6.2f}x")
        name = f"wide {n}: fast route vs json.loads"
        print(f"{name:34} {fast_t * 1e3:8.2f} {loads_t * 1e3:9.2f} {fast_t / loads_t:6.2f}x")


if __name__ == "__main__":
    main()
