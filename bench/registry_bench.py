"""ResourceRegistry against a plain-Python dict-based registry in the same run.

The corpus business data is repeated (each copy with new resource ids) to
100,000 resources, then, for both registries:

  load     the resources from one JSON array text, stored whole
           (baseline: orjson.loads, else json.loads, into a dict by id)
  lookup   the graph id of every resource, and `in` for every id
  index    value -> resource ids of one node over the full records of one graph
           (the node with most string values in the corpus, over its graph)

Ratios are baseline time / ResourceRegistry time (above 1.0: the registry is
faster). Before them, the cost of a load per resource at 1,000, 4,000 and
16,000 resources in both store modes (summaries, the default, and whole
records), which should stay flat, with summaries no dearer than whole
records. Load and index are also measured at 1x, 4x and 16x of 6,250
resources to show the cost grows linearly. Memory: bytes the registry holds
per resource (allocator statistics before the text is made and after the
load, the caller's text dropped: the registry may keep the text itself
rather than a copy) against the size of the resource's compact JSON text.

Times are the least processor time of three runs.

Usage: python3 bench/registry_bench.py   (after `pip install .`)
"""

import ctypes
import gc
import json
import sys

import brintel
from corpus import corpus_dir, register_graphs
from timing import least_interleaved

try:
    import orjson

    loads = orjson.loads
    LOADER = "orjson"
except ImportError:  # the standard library is the fallback baseline
    loads = json.loads
    LOADER = "json"


class DictRegistry:
    """The same jobs in plain Python: a dict from resource id to the record."""

    def __init__(self):
        self.resources = {}

    def merge_from_resources(self, text):
        for r in loads(text):
            self.resources[r["resourceinstance"]["resourceinstanceid"]] = r

    def get_graph_id(self, rid):
        r = self.resources.get(rid)
        return None if r is None else r["resourceinstance"]["graph_id"]

    def __contains__(self, rid):
        return rid in self.resources

    def get_value_to_resources_index(self, graph_id, nodegroup_id, node_id):
        index = {}
        for r in self.resources.values():
            if r["resourceinstance"]["graph_id"] != graph_id:
                continue
            rid = r["resourceinstance"]["resourceinstanceid"]
            for t in r.get("tiles") or ():
                if t["nodegroup_id"] != nodegroup_id or node_id not in t["data"]:
                    continue
                v = t["data"][node_id]
                if isinstance(v, str):
                    key = v
                elif isinstance(v, dict):
                    key = v["en"] if "en" in v else (v[min(v)] if v else None)
                    if not isinstance(key, str):
                        continue
                else:
                    continue
                index.setdefault(key, []).append(rid)
        return index


def corpus_resources():
    out = []
    for path in sorted(corpus_dir("arches", "business").glob("*.json")):
        doc = json.loads(path.read_text(encoding="utf-8"))
        resources = (doc.get("business_data") or {}).get("resources") if isinstance(doc, dict) else None
        out.extend(resources or [])
    return out


def repeated(resources, count):
    """`count` resources: the corpus ones again and again, each copy with new ids."""
    out = []
    copy = 0
    while len(out) < count:
        for r in resources:
            if len(out) == count:
                break
            rid = r["resourceinstance"]["resourceinstanceid"]
            new_id = rid[:-8] + f"{copy:08x}" if copy else rid
            c = dict(r, resourceinstance=dict(r["resourceinstance"], resourceinstanceid=new_id))
            c["tiles"] = [dict(t, resourceinstance_id=new_id) for t in r.get("tiles") or []]
            out.append(c)
        copy += 1
    return out


def allocated_bytes():
    try:
        info = ctypes.CDLL(None).mallinfo2
    except AttributeError:
        return None

    class MallInfo2(ctypes.Structure):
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

    info.restype = MallInfo2
    m = info()
    return m.uordblks + m.hblkhd


def busiest(resources):
    """The (graph, nodegroup, node) with most string values in the resources'
    tiles. (The language objects of recent exports hold their text one level
    deeper, under "en"."value", and give no key with flatten_localized.)"""
    counts = {}
    for r in resources:
        graph_id = r["resourceinstance"]["graph_id"]
        for t in r.get("tiles") or ():
            for node_id, v in t["data"].items():
                if isinstance(v, str):
                    key = (graph_id, t["nodegroup_id"], node_id)
                    counts[key] = counts.get(key, 0) + 1
    return max(counts, key=counts.get)


def main():
    graphs = register_graphs(brintel)
    base = corpus_resources()
    graph_id, nodegroup_id, node_id = busiest([r for r in base if r["resourceinstance"]["graph_id"] in graphs])

    print("load per resource (microseconds): summaries (store_full=False) and whole records (store_full=True)")
    print(f"{'resources':>10} {'summaries':>10} {'whole':>8} {'ratio':>6}   (ratio = summaries/whole)")
    for count in (1000, 4000, 16000):
        text = json.dumps(repeated(base, count), separators=(",", ":"))
        reps = 16000 // count  # the same number of resources at every size

        def load_all(store_full, text=text):
            for _ in range(reps):
                brintel.ResourceRegistry().merge_from_resources(text, store_full=store_full)

        summaries, whole = least_interleaved([lambda: load_all(False), lambda: load_all(True)], 5, collector=False)
        per = 1e6 / (reps * count)
        print(f"{count:10d} {summaries * per:10.2f} {whole * per:8.2f} {summaries / whole:6.2f}")

    print(f"baseline registry: dict by id, records read with {LOADER}")
    print(f"{'resources':>10} {'load':>8} {'ratio':>6} {'index':>8} {'ratio':>6}   (seconds; ratio = baseline/native)")
    for scale in (1, 4, 16):
        count = 6250 * scale
        text = json.dumps(repeated(base, count), separators=(",", ":"))
        load, load_base = least_interleaved(
            [
                lambda text=text: brintel.ResourceRegistry().merge_from_resources(text, store_full=True),
                lambda text=text: DictRegistry().merge_from_resources(text),
            ],
            3,
            collector=False,
        )
        native = brintel.ResourceRegistry()
        native.merge_from_resources(text, store_full=True)
        plain = DictRegistry()
        plain.merge_from_resources(text)
        assert native.get_value_to_resources_index(graph_id, node_id) == plain.get_value_to_resources_index(
            graph_id, nodegroup_id, node_id
        )
        index, index_base = least_interleaved(
            [
                lambda: native.get_value_to_resources_index(graph_id, node_id),
                lambda: plain.get_value_to_resources_index(graph_id, nodegroup_id, node_id),
            ],
            3,
            collector=False,
        )
        print(f"{count:10d} {load:8.3f} {load_base / load:6.2f} {index:8.4f} {index_base / index:6.2f}")

    records = repeated(base, 100_000)
    ids = [r["resourceinstance"]["resourceinstanceid"] for r in records]
    del native, plain, text
    plain = DictRegistry()
    plain.merge_from_resources(json.dumps(records, separators=(",", ":")))

    gc.collect()
    before = allocated_bytes()
    text = json.dumps(records, separators=(",", ":"))
    native = brintel.ResourceRegistry()
    native.merge_from_resources(text, store_full=True)
    del text
    gc.collect()
    after = allocated_bytes()

    lookup, lookup_base, contains, contains_base = least_interleaved(
        [
            lambda: [native.get_graph_id(i) for i in ids],
            lambda: [plain.get_graph_id(i) for i in ids],
            lambda: [i in native for i in ids],
            lambda: [i in plain for i in ids],
        ],
        3,
        collector=False,
    )
    print(
        f"100,000 resources: get_graph_id ratio {lookup_base / lookup:.2f}, `in` ratio {contains_base / contains:.2f}"
    )

    if before is not None:
        json_bytes = sum(len(json.dumps(r, separators=(",", ":")).encode()) for r in records)
        held = (after - before) / len(records)
        print(
            f"memory: {held:.0f} bytes per resource held, compact JSON {json_bytes / len(records):.0f} bytes"
            f" per resource, ratio {held * len(records) / json_bytes:.2f}"
        )


if __name__ == "__main__":
    sys.exit(main())
