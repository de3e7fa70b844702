"""Reference-data lookups through the Python module against the baseline a
Python user would write: a dict from the normalised (trimmed, lower-cased)
label to the concept.

  NativeRdmCollection.find_by_label(label)      vs  index.get(label.strip().lower())
  NativeRdmCollection.find_all_by_label(label)  vs  index.get(label.strip().lower(), [])
  NativeRdmCache.lookup_by_label(coll, label)   vs  the same dict lookup (when the
                                                    module has the cache class)

and the cost of replacing concepts: re-adding every concept id of a collection
with new labels, at two sizes, against a plain-Python store into a dict with
its label index kept current. Linear cost shows as the same time per concept
at both sizes.

Usage: python3 bench/py_rdm_bench.py [--concepts N] [--rounds N]   (after `pip install .`)
"""

import argparse
import math
import sys
import time

import brintel

COLLECTION = "6d3f2a70-0c9e-4f63-9d1f-2b8f3a1c0e55"


def labels_of(i, generation=0):
    suffix = f" v{generation}" if generation else ""
    pref = {"en": f"Term {i} stone{suffix}", "fr": f"Étiquette {i}{suffix}"}
    if i % 7 == 0:
        pref["de"] = f"Begriff {i}{suffix}"
    return pref


def concept_id(i):
    return f"c{i:06d}"


def build(n, generation=0):
    coll = brintel.NativeRdmCollection(COLLECTION)
    for i in range(n):
        coll.add_concept(brintel.NativeRdmConcept(concept_id(i), labels_of(i, generation)))
    return coll


def python_index(n):
    """The Python user's structure: concept by id and concepts by normalised label."""
    concepts = {}
    by_label = {}
    for i in range(n):
        c = {"id": concept_id(i), "pref_label": labels_of(i)}
        concepts[c["id"]] = c
        for text in c["pref_label"].values():
            by_label.setdefault(text.strip().lower(), []).append(c)
    return concepts, by_label


def queries(n):
    return [
        f"Term {n - 1} stone",
        f"  TERM {n // 2} STONE ",
        f"étiquette {n // 3}",
        "no such label",
        f"begriff {7 * (n // 70)}",
        f"ÉTIQUETTE {n - 2}",
        f"term {n // 5} stone",
        "  ",
    ]


def best_per_call(fn, rounds, batch_s=0.05):
    t0 = time.perf_counter()
    fn()
    calls = max(1, int(batch_s / max(time.perf_counter() - t0, 1e-7)))
    best = math.inf
    for _ in range(rounds):
        t0 = time.perf_counter()
        for _ in range(calls):
            fn()
        best = min(best, (time.perf_counter() - t0) / calls)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--concepts", type=int, default=50000)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--replace", type=int, nargs=2, default=[2500, 20000], help="two collection sizes")
    args = ap.parse_args()

    n = args.concepts
    coll = build(n)
    _concepts, by_label = python_index(n)
    qs = queries(n)

    # Both sides must agree on what they find.
    for q in qs:
        ours = sorted(c.id for c in coll.find_all_by_label(q))
        theirs = sorted(c["id"] for c in by_label.get(q.strip().lower(), []))
        if ours != theirs:
            sys.exit(f"results differ for {q!r}: {ours} vs {theirs}")

    def py_find():
        for q in qs:
            hits = by_label.get(q.strip().lower())
            _ = hits[0] if hits and len(hits) == 1 else None

    def py_find_all():
        for q in qs:
            _ = by_label.get(q.strip().lower(), [])

    find, find_all = coll.find_by_label, coll.find_all_by_label
    rows = [
        ("find_by_label", lambda: [find(q) for q in qs], py_find),
        ("find_all_by_label", lambda: [find_all(q) for q in qs], py_find_all),
    ]
    cache_cls = getattr(brintel, "NativeRdmCache", None)
    if cache_cls is not None:
        cache = cache_cls()
        cache.add_collection(coll)
        lookup = cache.lookup_by_label
        rows.append(("cache lookup_by_label", lambda: [lookup(COLLECTION, q) for q in qs], py_find))

    print(
        f"{n} concepts, {len(qs)} labels per call (hits, a miss, padded and upper-case labels); "
        f"ratio = brintel time / dict time"
    )
    print(f"{'operation':<24}{'brintel us':>12}{'dict us':>10}{'ratio':>8}")
    for name, ours, theirs in rows:
        t_ours = best_per_call(ours, args.rounds) / len(qs)
        t_dict = best_per_call(theirs, args.rounds) / len(qs)
        print(f"{name:<24}{t_ours * 1e6:>12.3f}{t_dict * 1e6:>10.3f}{t_ours / t_dict:>8.1f}")

    print("replacing every concept of a collection with new labels (re-adding the same ids, label index built):")
    print(f"{'concepts':>10}{'brintel s':>12}{'us/concept':>12}{'dict s':>10}{'us/concept':>12}")
    for size in args.replace:
        coll = build(size)
        coll.find_by_label("Term 1 stone")  # the label index is built and must follow
        fresh = [brintel.NativeRdmConcept(concept_id(i), labels_of(i, 1)) for i in range(size)]
        t0 = time.perf_counter()
        for c in fresh:
            coll.add_concept(c)
        ours = time.perf_counter() - t0

        concepts, index = python_index(size)
        t0 = time.perf_counter()
        for i in range(size):
            old = concepts[concept_id(i)]
            for text in old["pref_label"].values():
                index[text.strip().lower()].remove(old)
            c = {"id": concept_id(i), "pref_label": labels_of(i, 1)}
            concepts[c["id"]] = c
            for text in c["pref_label"].values():
                index.setdefault(text.strip().lower(), []).append(c)
        theirs = time.perf_counter() - t0
        print(f"{size:>10}{ours:>12.3f}{ours / size * 1e6:>12.2f}{theirs:>10.3f}{theirs / size * 1e6:>12.2f}")


if __name__ == "__main__":
    sys.exit(main())
