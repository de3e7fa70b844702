"""SKOS RDF/XML reading: brintel.parse_skos_xml against rdflib in the same run.

Reads the largest SKOS files of the corpus, each with brintel.parse_skos_xml
(RDF/XML parsed into concept schemes and collections, written as JSON text)
and with rdflib (Graph().parse(data=..., format="xml"), which stops at the
triples), and prints milliseconds per read and the ratio rdflib / brintel.
The largest file is also read at 4x and 16x its size (its body repeated
under distinct host names) to show how the cost grows.

Needs the module installed and the baseline: pip install -r bench/requirements.txt
then: python3 bench/skos_bench.py [--files 3] [--repeat 5]
"""

import argparse
import pathlib
import re
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import rdflib  # noqa: E402

import brintel  # noqa: E402
from corpus import corpus_dir  # noqa: E402

BASE = "http://localhost:8000/"


def best_ms(fn, repeat):
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best * 1000


def scaled(text, factor):
    """The document with its body repeated `factor` times, each copy's IRIs
    under a host name of its own, so that no triple repeats."""
    head, rest = re.split(r"(?<=>)", text.split("<rdf:RDF", 1)[1], maxsplit=1)
    prolog = text.split("<rdf:RDF", 1)[0] + "<rdf:RDF" + head
    body, tail = rest.rsplit("</rdf:RDF>", 1)
    copies = [re.sub(r'"http://([^"/]*)/', rf'"http://c{i}.\1/', body) for i in range(factor)]
    return prolog + "".join(copies) + "</rdf:RDF>" + tail


def row(name, text, repeat):
    ours = best_ms(lambda: brintel.parse_skos_xml(text, BASE), repeat)
    theirs = best_ms(lambda: rdflib.Graph().parse(data=text, format="xml"), max(1, repeat // 2))
    print(f"{name[:58]:58} {len(text) / 1e6:7.2f} MB {ours:9.1f} ms {theirs:10.1f} ms {theirs / ours:8.1f}x")
    return ours, theirs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--files", type=int, default=3)
    ap.add_argument("--repeat", type=int, default=5)
    args = ap.parse_args()
    files = sorted(corpus_dir("arches", "skos").glob("*.xml"), key=lambda p: p.stat().st_size, reverse=True)
    print(f"{'file':58} {'size':>10} {'brintel':>12} {'rdflib':>13} {'ratio':>9}")
    total_ours = total_theirs = 0.0
    for path in files[: args.files]:
        ours, theirs = row(path.name, path.read_text(encoding="utf-8"), args.repeat)
        total_ours += ours
        total_theirs += theirs
    print(
        f"{'all of the above':58} {'':10} {total_ours:9.1f} ms {total_theirs:10.1f} ms "
        f"{total_theirs / total_ours:8.1f}x"
    )
    largest = files[0].read_text(encoding="utf-8")
    print("growth with input size (largest file):")
    for factor in (1, 4, 16):
        row(f"  {factor}x", scaled(largest, factor), max(1, args.repeat // factor))


if __name__ == "__main__":
    main()
