"""Reference-data benchmark: the C++ core against the same jobs in plain Python.

Generates a concept-array JSON of 50,000 concepts, runs the rdm_bench
executable over it, runs a pure-Python version over dicts in this process,
and prints milliseconds per operation and the ratio Python / C++.

Build the executable first:
    cmake -S . -B build-bench -G Ninja -DBRINTEL_BUILD_BENCH=ON -DBRINTEL_BUILD_PYTHON=OFF \
          -DCMAKE_BUILD_TYPE=Release && cmake --build build-bench --target rdm_bench
then: python3 bench/rdm_bench.py [--exe build-bench/rdm_bench] [--concepts 50000]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import time
import uuid

VALUE_NS = uuid.uuid5(uuid.NAMESPACE_URL, "value")
PENDING = "__pending__"


def generate(n):
    concepts = []
    for i in range(n):
        c = {
            "id": f"c{i:06d}",
            "prefLabel": {"en": f"Term {i} stone", "fr": f"Étiquette {i}"},
            "altLabels": {"en": [f"Alias {i}", f"ALT-{i % 997}"]},
        }
        if i % 10:
            c["broader"] = [f"c{i - i % 10:06d}"]
        if i % 7 == 0:
            c["prefLabel"]["de"] = {"id": f"v{i}", "value": f"Begriff {i}"}
        concepts.append(c)
    return concepts


def queries(n):
    labels = [
        f"term {n - 1} stone",
        f"  TERM {n // 2} STONE ",
        f"étiquette {n // 3}",
        f"alias {n - 7}",
        f"alt-{n % 997}",
        "no such label",
        f"begriff {7 * (n // 70)}",
        f"ÉTIQUETTE {n - 2}",
    ]
    search = [
        [f"Term {n - 1}", "en"],
        ["alias 4999", "en"],
        ["ÉTIQ", "fr"],
        ["zzz", "en"],
        ["term 1", "en"],
        ["begriff 35", "de"],
    ]
    return {"labels": labels, "search": search}


# ---- the same jobs in plain Python over dicts ----


def build(text):
    concepts = json.loads(text)
    coll = {"concepts": {}, "top": [], "values": {}}
    for c in concepts:
        cid = c["id"]
        labels = c.get("prefLabel") or c.get("prefLabels") or c.get("pref_label") or {}
        pref = {}
        for lang, e in labels.items():
            if isinstance(e, str):
                vid, val = PENDING, e
            else:
                vid, val = e["id"], e["value"]
            if vid == PENDING:
                vid = str(uuid.uuid5(VALUE_NS, f"{cid}/prefLabel/{val}/{lang}"))
            pref[lang] = {"id": vid, "value": val, "concept_id": cid, "language": lang}
            coll["values"][vid] = (cid, lang)
        concept = {
            "id": cid,
            "pref_label": pref,
            "alt_labels": c.get("altLabels", {}),
            "broader": c.get("broader", []),
            "narrower": c.get("narrower", []),
            "scope_note": c.get("scopeNote", {}),
        }
        if not concept["broader"]:
            coll["top"].append(cid)
        coll["concepts"][cid] = concept
    return coll


def matches(c, norm):
    for v in c["pref_label"].values():
        if v["value"].strip().lower() == norm:
            return True
    for labels in c["alt_labels"].values():
        for l in labels:
            if l.strip().lower() == norm:
                return True
    return False


def find_by_label(coll, label):
    norm = label.strip().lower()
    found = None
    for c in coll["concepts"].values():
        if matches(c, norm):
            if found is not None:
                return None
            found = c
    return found


def search(coll, query, lang="en"):
    q = query.lower()
    out = []
    for c in coll["concepts"].values():
        p = c["pref_label"].get(lang)
        if p is not None and p["value"].lower().startswith(q):
            out.append(c)
            continue
        if any(l.lower().startswith(q) for l in c["alt_labels"].get(lang, ())):
            out.append(c)
    return out


def best_ms(repeats, f):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        f()
        best = min(best, (time.perf_counter() - t0) * 1000.0)
    return best


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", default=os.path.join(here, "..", "build-bench", "rdm_bench"))
    ap.add_argument("--concepts", type=int, default=50000)
    ap.add_argument("--repeats", type=int, default=3)
    args = ap.parse_args()
    if not os.path.exists(args.exe):
        sys.exit(f"executable not found: {args.exe} (see this script's doc string)")

    n = args.concepts
    text = json.dumps(generate(n), ensure_ascii=False)
    q = queries(n)
    with tempfile.TemporaryDirectory() as tmp:
        cpath = os.path.join(tmp, "concepts.json")
        qpath = os.path.join(tmp, "queries.json")
        with open(cpath, "w", encoding="utf-8") as f:
            f.write(text)
        with open(qpath, "w", encoding="utf-8") as f:
            json.dump(q, f, ensure_ascii=False)
        out = subprocess.run([args.exe, cpath, qpath, str(args.repeats)], check=True, capture_output=True, text=True)
    cpp = json.loads(out.stdout)

    holder = {}
    py = {"build_ms": best_ms(args.repeats, lambda: holder.__setitem__("c", build(text)))}
    coll = holder["c"]
    py["find_by_label_ms"] = best_ms(args.repeats, lambda: [find_by_label(coll, l) for l in q["labels"]]) / len(
        q["labels"]
    )
    py["search_ms"] = best_ms(args.repeats, lambda: [search(coll, s, lang) for s, lang in q["search"]]) / len(
        q["search"]
    )

    # Both sides must agree on what they found.
    py_hits = sum(find_by_label(coll, l) is not None for l in q["labels"]) + sum(
        len(search(coll, s, lang)) for s, lang in q["search"]
    )
    if cpp["concepts"] != len(coll["concepts"]) or cpp["hits"] != py_hits:
        sys.exit(f"results differ: C++ {cpp}, Python concepts {len(coll['concepts'])} hits {py_hits}")

    print(f"{n} concepts, {len(text) / 1e6:.1f} MB of concept JSON, best of {args.repeats}")
    print(f"{'operation':<16}{'C++ ms':>12}{'Python ms':>12}{'Python/C++':>12}")
    for key, name in (("build_ms", "build"), ("find_by_label_ms", "find_by_label"), ("search_ms", "search")):
        print(f"{name:<16}{cpp[key]:>12.3f}{py[key]:>12.3f}{py[key] / cpp[key]:>12.1f}")
    print(f"the first label lookup, which builds the label index, took {cpp['first_find_ms']:.3f} ms in C++")


if __name__ == "__main__":
    main()
