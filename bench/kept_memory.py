"""What the module's threads keep after a very large call: the resident set
after one huge call and then a tiny one of the same route, less that after
the tiny one alone, each with the allocator's free pages handed back to the
system (malloc_trim) before the reading; beside it the same difference in
the bytes the C allocator has handed out and not had back (mallinfo2), which
counts what is kept and not the allocator's own leftovers (free memory it
could not give back, pages of the pool threads' stacks once touched). Each
route runs in a fresh process.

Routes:
  array      resolve_labels_in_tree of a 1,000,000-element array for a graph
             that is not registered (the text is read, then refused)
  object     the same with a 1,000,000-member object
  batch      batch_tiles_to_trees of large resources (corpus tiles repeated)
             on the worker pool, then batch_trees_to_tiles of their trees

Not a timed test: the figures are MiB, one reading each.

Usage: python3 bench/kept_memory.py [--tiles N] [--resources N]
(with the module importable, e.g. PYTHONPATH=build/core).
"""

import argparse
import ctypes
import json
import os
import subprocess
import sys
import uuid

from corpus import register_graphs, resources_of_graphs

MIB = 1 << 20
UNREGISTERED = "00000000-0000-0000-0000-000000000000"


def rss_bytes():
    with open("/proc/self/statm", encoding="ascii") as fh:
        return int(fh.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


class _MallInfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


_LIBC = ctypes.CDLL("libc.so.6")
_LIBC.mallinfo2.restype = _MallInfo2


def settled():
    """The resident set and the C heap in use, after malloc_trim."""
    _LIBC.malloc_trim(0)
    info = _LIBC.mallinfo2()
    return rss_bytes(), info.uordblks + info.hblkhd


def refused(fn, *args, **kwargs):
    try:
        fn(*args, **kwargs)
    except (KeyError, ValueError):
        pass


def large_resource(template, tiles):
    """`template` with its tiles repeated to about `tiles`, each copy with
    fresh tile ids (parents remapped within the copy)."""
    own = template.get("tiles") or []
    out = []
    while len(out) < tiles:
        ids = {t["tileid"]: str(uuid.uuid4()) for t in own}
        for t in own:
            c = dict(t)
            c["tileid"] = ids[t["tileid"]]
            if c.get("parenttile_id") in ids:
                c["parenttile_id"] = ids[c["parenttile_id"]]
            out.append(c)
    r = dict(template)
    r["resourceinstance"] = dict(template["resourceinstance"], resourceinstanceid=str(uuid.uuid4()))
    r["tiles"] = out
    return r


def route(name, tiles, count):
    import brintel

    # The huge text is made inside big() and goes with it: a str keeps the
    # UTF-8 copy the module asked of it for as long as it lives.
    if name in ("array", "object"):

        def huge():
            if name == "array":
                return "[" + ",".join(["0"] * 1_000_000) + "]"
            return "{" + ",".join(f'"k{i:07d}":0' for i in range(1_000_000)) + "}"

        def tiny():
            refused(brintel.resolve_labels_in_tree, "[0]", UNREGISTERED)

        def big():
            refused(brintel.resolve_labels_in_tree, huge(), UNREGISTERED)
    else:
        graphs = register_graphs(brintel)
        found = resources_of_graphs(graphs)
        template = max(found, key=lambda r: len(r.get("tiles") or []))
        small = json.dumps(found[:8])
        graph_id = template["resourceinstance"]["graph_id"]

        def convert(text):
            trees = brintel.batch_tiles_to_trees(text, strict=False)["results"]
            trees_json = json.dumps([t for t in trees if t["graph_id"] == graph_id])
            del trees
            brintel.batch_trees_to_tiles(trees_json, graph_id, strict=False)

        def tiny():
            convert(small)

        def big():
            convert(json.dumps([large_resource(template, tiles) for _ in range(count)]))

    tiny()
    before = settled()
    big()
    settled()
    tiny()
    after = settled()
    print(
        json.dumps({"route": name, "rss_mib": (after[0] - before[0]) / MIB, "heap_mib": (after[1] - before[1]) / MIB})
    )


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tiles", type=int, default=20000, help="tiles of each large resource (batch route)")
    ap.add_argument("--resources", type=int, default=16, help="large resources in the batch")
    ap.add_argument("--route", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.route:
        return route(args.route, args.tiles, args.resources)
    print(f"{'route':8} {'RSS MiB':>8} {'heap MiB':>9}")
    for name in ("array", "object", "batch"):
        cmd = [
            sys.executable,
            os.path.abspath(__file__),
            "--route",
            name,
            "--tiles",
            str(args.tiles),
            "--resources",
            str(args.resources),
        ]
        row = json.loads(subprocess.run(cmd, check=True, capture_output=True, text=True).stdout)
        print(f"{row['route']:8} {row['rss_mib']:8.1f} {row['heap_mib']:9.1f}")


if __name__ == "__main__":
    sys.exit(main())
