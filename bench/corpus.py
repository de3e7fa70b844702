"""The real Arches data the benchmarks read: the folder named by the
environment variable BRINTEL_CORPUS, else `../shared/corpus` beside the
repository."""

import json
import os
import pathlib
import sys
import warnings

ROOT = pathlib.Path(__file__).resolve().parent.parent


def corpus_dir(*parts):
    """The corpus subfolder `parts`; exits with the missing path when absent."""
    env = os.environ.get("BRINTEL_CORPUS")
    root = pathlib.Path(env) if env else ROOT.parent / "shared" / "corpus"
    path = root.joinpath(*parts)
    if not path.is_dir():
        sys.exit(f"corpus not found at {path} (set BRINTEL_CORPUS to the corpus folder)")
    return path


def graphs():
    """Every graph export as (path, text, parsed document), smallest first,
    leaving out data packages whose envelope holds no graph."""
    files = sorted(corpus_dir("arches", "graph").glob("*.json"), key=lambda p: p.stat().st_size)
    out = []
    for path in files:
        text = path.read_text(encoding="utf-8")
        doc = json.loads(text)
        if isinstance(doc, dict) and doc.get("graph") == []:
            continue
        out.append((str(path), text, doc))
    return out


def register_graphs(brintel):
    """Registers every corpus graph export the module reads; their ids."""
    graphs = set()
    with warnings.catch_warnings():
        # The older models' nodes without an alias draw a warning each; the
        # benchmarks measure, they do not report on the corpus.
        warnings.simplefilter("ignore", UserWarning)
        for path in sorted(corpus_dir("arches", "graph").glob("*.json")):
            try:
                graphs.add(brintel.register_graph(path.read_text(encoding="utf-8")))
            except ValueError:
                pass
    return graphs


def resources_of_graphs(graphs):
    """The corpus business-data resources whose graph is in `graphs`, in file
    order (files without a business-data list are passed over)."""
    found = []
    for path in sorted(corpus_dir("arches", "business").glob("*.json")):
        try:
            listed = json.loads(path.read_text(encoding="utf-8"))["business_data"]["resources"]
        except (ValueError, KeyError, TypeError):
            continue
        found += [r for r in listed if r.get("resourceinstance", {}).get("graph_id") in graphs]
    return found
