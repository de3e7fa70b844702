"""Growth with the input, at 1x, 4x and 16x, of three jobs whose cost once grew
with its square, each against a baseline run in the same process:

- SKOS RDF/XML whose root declares n unused namespace prefixes, followed by n
  one-line concepts: brintel.parse_skos_xml against expat with its own
  namespace processing (pyexpat, which stops at the XML events);
- a collection of n labels: brintel.NativeRdmCollection.from_labels, then every
  label added again (each replacing its concept), against the same job in
  plain Python over dicts;
- a CSV instruction text with one quoted field of n bytes:
  brintel.build_graph_from_csv up to its first complaint (it reads the CSV
  whole first) against Python's csv module reading the same text;
- a tree giving all n string nodes of a wide graph in camel case
  (brintel.json_tree_to_tiles with from_camel=True, strict), n unknown
  camel-case keys in lenient mode, and n keys whose snake form is an alias
  ("FieldValue_7") read with a reference-data cache (so that the label walk
  names every key too), each against the same tree keyed by alias read
  without camel-case keys.

Prints seconds per run and, per job, the growth factor from one size to the
next (4.0 is linear). Run: python3 bench/growth_bench.py [--scale 1.0]
"""

import argparse
import csv
import io
import json
import time
import uuid
import xml.parsers.expat

import brintel

NAMESPACE = "12345678-1234-5678-1234-567812345678"


def best(fn, repeat=3):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def namespace_doc(n):
    declarations = "".join(f' xmlns:p{i}="http://example.org/ns{i}#"' for i in range(n))
    concepts = "".join(
        f'<skos:Concept rdf:about="http://ex.org/c{i}"><skos:prefLabel xml:lang="en">C{i}</skos:prefLabel></skos:Concept>\n'
        for i in range(n)
    )
    return (
        '<?xml version="1.0"?>\n<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
        f'xmlns:skos="http://www.w3.org/2004/02/skos/core#"{declarations}>\n{concepts}</rdf:RDF>\n'
    )


def expat_read(text):
    parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
    parser.StartElementHandler = lambda name, attrs: None
    parser.Parse(text.encode(), True)


def labels_in_python(labels):
    """from_labels and the adds again, over dicts: concept and value ids from
    the same name-based UUIDs, concepts kept by id, top concepts listed once."""
    collection_id = uuid.uuid5(uuid.UUID(NAMESPACE), "collection/big")
    value_ns = uuid.uuid5(uuid.NAMESPACE_URL, "value")
    concepts, top, values = {}, [], {}
    for _ in range(2):
        for label in labels:
            cid = str(uuid.uuid5(collection_id, label.strip()))
            vid = str(uuid.uuid5(value_ns, f"{cid}/prefLabel/{label}/en"))
            if cid not in concepts:
                top.append(cid)
            concepts[cid] = {"id": cid, "prefLabel": {"en": {"id": vid, "value": label}}}
            values[vid] = (cid, "en")
    return concepts


def brintel_labels(labels):
    collection = brintel.NativeRdmCollection.from_labels("big", labels)
    for label in labels:
        collection.add_from_label(label)


def csv_text(n):
    return 'action,subject,object,params.x\n"' + "x" * n + '",s,o,1\n'


def brintel_csv(text):
    try:
        brintel.build_graph_from_csv(text)
    except ValueError:
        pass  # the action is unknown: the CSV has been read by then


def python_csv(text):
    csv.field_size_limit(max(csv.field_size_limit(), len(text)))
    for _ in csv.reader(io.StringIO(text)):
        pass


WIDE_GRAPH = "7a0e5c11-0000-4000-8000-0000000000c1"


def wide_graph(n):
    """A root with one semantic node `wide` (cardinality 1) holding a concept
    node and n string nodes `field_value_<i>` in its nodegroup."""

    def node(nodeid, alias, datatype, nodegroup):
        return {
            "nodeid": nodeid,
            "alias": alias,
            "name": alias,
            "datatype": datatype,
            "nodegroup_id": nodegroup,
            "graph_id": WIDE_GRAPH,
            "is_collector": False,
            "isrequired": False,
            "exportable": False,
            "config": {},
            "hascustomalias": False,
            "issearchable": False,
            "istopnode": nodegroup is None,
        }

    root = node("r", "root", "semantic", None)
    concept = {**node("c", "kind_type", "concept", "g"), "config": {"rdmCollection": "kinds"}}
    nodes = [root, node("g", "wide", "semantic", "g"), concept]
    edges = [
        {"domainnode_id": "r", "rangenode_id": "g", "edgeid": "e-g", "graph_id": WIDE_GRAPH},
        {"domainnode_id": "g", "rangenode_id": "c", "edgeid": "e-c", "graph_id": WIDE_GRAPH},
    ]
    for i in range(n):
        nodes.append(node(f"n{i}", f"field_value_{i}", "string", "g"))
        edges.append({"domainnode_id": "g", "rangenode_id": f"n{i}", "edgeid": f"e{i}", "graph_id": WIDE_GRAPH})
    return json.dumps(
        {
            "graphid": WIDE_GRAPH,
            "name": {"en": "Wide"},
            "root": root,
            "nodes": nodes,
            "nodegroups": [{"nodegroupid": "g", "cardinality": "1"}],
            "edges": edges,
        }
    )


def wide_trees(n, unknown, capitalised):
    """The tree of the wide graph keyed in camel case ("fieldValue7", or
    with `capitalised` "FieldValue_7") and by alias (with `unknown`, keys
    that name no node)."""
    stem = "other_value_" if unknown else "field_value_"
    snake = {f"{stem}{i}": f"v{i}" for i in range(n)}
    rewrite = (
        (lambda k: k[0].upper() + k[1:].replace("_value", "Value"))
        if capitalised
        else (lambda k: k.replace("_value_", "Value"))
    )
    camel = {rewrite(k): v for k, v in snake.items()}
    return json.dumps({"wide": camel}), json.dumps({"wide": snake})


def tree_job(unknown, labels=False):
    cache = brintel.NativeRdmCache() if labels else None

    def make(n):
        brintel.register_graph(wide_graph(n))
        return wide_trees(n, unknown, labels)

    def convert(text, from_camel):
        brintel.json_tree_to_tiles(text, "r-1", WIDE_GRAPH, from_camel=from_camel, strict=not unknown, rdm_cache=cache)

    return make, lambda d: convert(d[0], True), lambda d: convert(d[1], False)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scale", type=float, default=1.0, help="multiplies every input size")
    args = parser.parse_args()
    brintel.set_rdm_namespace(NAMESPACE)
    jobs = [
        (
            "namespaces (prefixes + concepts)",
            5000,
            namespace_doc,
            lambda d: brintel.parse_skos_xml(d, "http://ex.org/"),
            expat_read,
            "expat",
        ),
        (
            "collection from labels, then replaced",
            25000,
            lambda n: [f"label {i}" for i in range(n)],
            brintel_labels,
            labels_in_python,
            "plain Python",
        ),
        ("CSV field of n bytes", 1_000_000, csv_text, brintel_csv, python_csv, "csv module"),
        ("tree of n camel-case keys, strict", 1000, *tree_job(False), "keyed by alias"),
        ("tree of n unknown camel-case keys, lenient", 1000, *tree_job(True), "keyed by alias"),
        ("tree of n capitalised keys, labels resolved", 1000, *tree_job(False, labels=True), "keyed by alias"),
    ]
    print(f"{'job':40} {'n':>10} {'brintel s':>10} {'growth':>7} {'baseline s':>11} {'growth':>7}  baseline")
    for name, base, make, ours, theirs, baseline in jobs:
        previous = None
        for factor in (1, 4, 16):
            n = int(base * factor * args.scale)
            data = make(n)
            mine = best(lambda: ours(data))
            other = best(lambda: theirs(data))
            growth = "" if previous is None else f"{mine / previous[0]:.1f}"
            other_growth = "" if previous is None else f"{other / previous[1]:.1f}"
            print(f"{name:40} {n:>10} {mine:>10.3f} {growth:>7} {other:>11.3f} {other_growth:>7}  {baseline}")
            previous = (mine, other)


if __name__ == "__main__":
    main()
