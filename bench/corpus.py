"""The real Arches data the benchmarks read: the folder named by the
environment variable BRINTEL_CORPUS, else `../shared/corpus` beside the
repository."""

import json
import os
import pathlib
import sys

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

