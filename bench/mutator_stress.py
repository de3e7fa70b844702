"""Random mutation batches on every corpus graph through the installed
module, one line per batch: the graph, the batch's number and a digest of
the written result, or the error text. Two builds of the module give the
same lines exactly when they write the same bytes and the same messages:

  PYTHONPATH=<build A> python3 bench/mutator_stress.py > a.txt
  PYTHONPATH=<build B> python3 bench/mutator_stress.py > b.txt
  cmp a.txt b.txt

The benchmark's batches (bench/mutator_bench.py) come first. Each other
batch mixes AddNode (long ontology URLs, descriptions and names with
escapes, configs), RenameNode, ChangeCardinality and DeleteNode on the
graph's own aliases and on the ones the batch adds; about one batch in six
holds a faulty mutation (an unknown node, a bad cardinality, a repeated
alias, a root deletion) or faulty request text. The publication stamp (the
time of the call and the id made from it) is blanked before the digest.

Usage: python3 bench/mutator_stress.py [batches per graph, default 12] [seed]
"""

import hashlib
import json
import os
import random
import re
import sys

import brintel
from corpus import graphs
from mutator_bench import UNITS
from mutator_bench import request as bench_request

CLASSES = (
    "http://www.cidoc-crm.org/cidoc-crm/E41_Appellation",
    "http://www.cidoc-crm.org/cidoc-crm/E55_Type",
    "E41",
    "http://www.cidoc-crm.org/cidoc-crm/E22_Human-Made_Object",
)
PROPERTIES = (
    "http://www.cidoc-crm.org/cidoc-crm/P1_is_identified_by",
    "http://www.cidoc-crm.org/cidoc-crm/P2_has_type",
    "P1",
)
NAMES = ("Plain", 'With "quotes" and \\ backslash', "Tab\tand\nnewline", "Non-ASCII \u00e9\u4e2d\U0001f600", "x" * 60)


def batch(rng, aliases, root):
    """A list of mutations on a graph with `aliases`: additions under the
    root, under the graph's own nodes and under the batch's own; renames of
    either; cardinality changes and deletions of the batch's own nodes."""
    out = []
    added, parent_of, groups = [], {}, set()
    for i in range(rng.randint(0, 30)):
        kind = rng.random()
        if kind < 0.4 or not added:
            alias = f"stress_{i}_{rng.randint(0, 999)}"
            params = {
                "alias": alias,
                "name": rng.choice(NAMES),
                "cardinality": rng.choice(("One", "N")),
                "datatype": rng.choice(("string", "semantic", "number")),
                "ontology_class": rng.choice(CLASSES),
                "parent_property": rng.choice(PROPERTIES),
                "options": {},
            }
            parent = None
            if added and rng.random() < 0.5:
                parent = rng.choice(added)
            elif aliases and rng.random() < 0.2:
                parent = rng.choice(aliases)
            if parent:
                params["parent_alias"] = parent
            if rng.random() < 0.5:
                params["description"] = rng.choice(NAMES) * rng.randint(1, 3)
            if rng.random() < 0.3:
                params["config"] = {"k": rng.choice(NAMES), "n": [1, 2.5, None]}
            out.append({"AddNode": params})
            added.append(alias)
            parent_of[alias] = parent
            if params["cardinality"] == "N":
                groups.add(alias)
        elif kind < 0.6:
            alias = rng.choice(added)
            new = f"{alias}_r{i}"
            out.append({"RenameNode": {"node_id": alias, "alias": new, "name": rng.choice(NAMES)}})
            added[added.index(alias)] = new
            parent_of[new] = parent_of.pop(alias)
            if alias in groups:
                groups.add(new)
            for k, v in parent_of.items():
                if v == alias:
                    parent_of[k] = new
        elif kind < 0.8:
            # Only a node that heads a nodegroup of its own has a cardinality.
            heads = [a for a in added if a in groups] or added
            out.append({"ChangeCardinality": {"node_id": rng.choice(heads), "cardinality": rng.choice(("One", "N"))}})
        else:
            gone = {rng.choice(added)}
            while True:
                more = {a for a, p in parent_of.items() if p in gone and a not in gone}
                if not more:
                    break
                gone |= more
            out.append(
                {
                    "DeleteNode": {
                        "node_id": next(iter(gone))
                        if len(gone) == 1
                        else next(a for a in gone if parent_of[a] not in gone)
                    }
                }
            )
            added = [a for a in added if a not in gone]
            for a in gone:
                parent_of.pop(a)
    live = added + aliases
    if rng.random() < 1 / 6:
        faults = (
            {"DeleteNode": {"node_id": "no_such_node"}},
            {"ChangeCardinality": {"node_id": rng.choice(live or ["x"]), "cardinality": "Many"}},
            {"RenameNode": {"node_id": "no_such_node", "alias": "y"}},
            {"DeleteNode": {"node_id": root}} if root else {"DeleteNode": {}},
            {
                "AddNode": {
                    "alias": live[0] if live else "dup",
                    "name": "dup",
                    "cardinality": "N",
                    "datatype": "string",
                    "ontology_class": "E41",
                    "parent_property": "P1",
                    "options": {},
                }
            },
        )
        out.insert(rng.randint(0, len(out)), rng.choice(faults))
    return out


# The publication the batch stamps holds the time of the call and an id made
# from it: both are blanked before the digest.
STAMP = re.compile(r'"(publicationid|published_time)":"[^"]*"')


def request_text(rng, mutations):
    text = json.dumps(
        {
            "mutations": mutations,
            "options": {"autocreate_card": rng.random() < 0.95, "autocreate_widget": rng.random() < 0.9},
        }
    )
    if rng.random() < 0.03:
        text = text[: rng.randint(0, len(text))]  # cut short: a read error with its position
    return text


def digest(text, request):
    try:
        result = brintel.apply_mutations_from_json(text, request)
        result = STAMP.sub(lambda m: f'"{m.group(1)}":""', result)
        return hashlib.sha1(result.encode("utf-8", "surrogatepass")).hexdigest()
    except Exception as e:  # the message and its kind are what is compared
        return f"{type(e).__name__}: {e}"


def main():
    per_graph = int(sys.argv[1]) if len(sys.argv) > 1 else 12
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    every = graphs()
    # The benchmark's batches first, on its graph.
    for units in (0,) + UNITS:
        print(f"bench {units} {digest(every[-1][1], bench_request(units))}")
    for path, text, doc in every:
        name = os.path.basename(path)
        g = doc["graph"][0] if isinstance(doc, dict) and isinstance(doc.get("graph"), list) and doc["graph"] else doc
        nodes = g.get("nodes", []) if isinstance(g, dict) else []
        aliases = [n["alias"] for n in nodes if isinstance(n, dict) and n.get("alias") and not n.get("istopnode")]
        root = next((n.get("alias") for n in nodes if isinstance(n, dict) and n.get("istopnode")), None)
        rng = random.Random(f"{seed}/{name}")
        for i in range(per_graph):
            print(f"{name} {i} {digest(text, request_text(rng, batch(rng, aliases, root)))}")


if __name__ == "__main__":
    main()
