"""The README's examples and recipes run as they stand there, each in a
child interpreter (they set process-wide state).

An example (the fenced block after `<!-- example: NAME -->`) runs on the
corpus, followed by checks of what its comments say. A recipe of "Running in
several processes" (after `<!-- recipe: NAME -->`) is written to a module of
its own, and a driver runs it over the graphs and business data of the afs
demo package and compares its results with one batch in the driver's own
process. The dask and Spark recipes need their packages (and Spark a Java
runtime); where one is missing its test is skipped with a message saying so.
"""

import json
import os
import pathlib
import re
import subprocess
import sys
import textwrap

import pytest

import brintel

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def block(kind, name):
    """The code of the README's block marked `<!-- kind: name -->`."""
    found = re.search(rf"<!-- {kind}: {name} -->\n```python\n(.*?)\n```\n", README.read_text(encoding="utf-8"), re.S)
    assert found, f"README.md has no block marked <!-- {kind}: {name} -->"
    return found.group(1) + "\n"


def child_env(tmp_path):
    """The environment of a child interpreter: the module (and the recipe its
    workers import) on its path."""
    path = [str(tmp_path), str(pathlib.Path(brintel.__file__).parent), os.environ.get("PYTHONPATH", "")]
    return dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in path if p), PYSPARK_PYTHON=sys.executable)


CORPUS_LINE = 'arches = "../shared/corpus/arches"'

# What the examples' comments say, checked after each runs.
EXAMPLE_CHECKS = {
    "quick-start": """
assert len(resources) == 13 and len(resources[0]["tiles"]) == 9
assert sorted(tree["name"][0]) == ["name_content", "name_language", "name_type"], tree["name"]
assert tree["_name"] == "Veronica Biolcati"
assert len(resource["tiles"]) == 8
nulls = [t for t in resources[0]["tiles"] if all(v is None for v in t["data"].values())]
assert len(nulls) == 1 and nulls[0]["nodegroup_id"] not in {t["nodegroup_id"] for t in resource["tiles"]}
assert all(v is not None for t in resource["tiles"] for v in t["data"].values())
assert not {t["tileid"] for t in resource["tiles"]} & {t["tileid"] for t in resources[0]["tiles"]}
instance = resource["resourceinstance"]
assert instance["descriptors"] == {} and instance["name"] == instance["resourceinstanceid"], instance
assert len(trees) == 13 and tiled["errors"] == []
assert [r["resourceinstance"]["resourceinstanceid"] for r in tiled["business_data"]["resources"]] == [
    r["resourceinstance"]["resourceinstanceid"] for r in resources]
""",
    "other-jobs": """
assert brintel.get_graph_schema(appellation) == {
    "fe1eb127-ac5d-11e6-84a5-026d961c88e6": {"datatype": "concept", "nodeid": "fe1eb127-ac5d-11e6-84a5-026d961c88e6"}}
assert text.startswith('{\\n  "author"')
assert (r.tile_data, r.display_value, r.is_error) == (42.5, 42.5, False)
assert materials.find_by_label("stone").id == brintel.NativeRdmCollection.from_labels("Materials", ["Stone"]).find_by_label("Stone").id
assert json.loads(collections_json) and cache.get_collection_ids() == [materials.id]
assert "name" in brintel.get_graph_schema(brintel.register_graph(mutated))
assert json.loads(built)
""",
    "graph-aliases": """
graph = json.loads(brintel.get_graph_json(historic))
below_root = [node for node in graph["nodes"] if not node["istopnode"]]
assert len({node["alias"] for node in below_root}) == len(below_root) == 97
assert len(resources) == 10 and sorted(trees[1]["component"][0]) == ["component_type", "material"]
assert isinstance(trees[1]["component"][0]["material"], list)
assert len(back["business_data"]["resources"]) == 10 and back["errors"] == []
""",
    "package-reference-data": """
assert apart.lookup_by_label(options, "Option 2") is None
assert cache.lookup_by_label(options, "Option 2").id.startswith("b6ea98d2-")
assert brintel.get_global_rdm_cache().lookup_by_label(options, "Option 3") is not None
""",
    "package": """
assert (len(models), len(exports), len(trees), len(tiled)) == (12, 12, 958, 958)
assert lenient["success"] and lenient["results"] == trees
assert len(cache.get_collection_ids()) == 117
assert [error.split(": ", 2)[1] for error in refused.values()] == ["Tree 9"], refused
assert "Resource instance array must have at most one element" in next(iter(refused.values()))
""",
}

# Examples that use the functions of others: those run first, in this order.
EXAMPLE_PRELUDES = {"package": ("graph-aliases", "package-reference-data")}


def run_example(tmp_path, corpus, name, after):
    """Runs the README's example `name` (after its preludes) on the corpus,
    followed by the code `after`, with UserWarning an error; its output."""
    code = ""
    for part in EXAMPLE_PRELUDES.get(name, ()) + (name,):
        text = block("example", part)
        assert CORPUS_LINE in text
        code += text.replace(CORPUS_LINE, f"arches = {str(corpus / 'arches')!r}")
    (tmp_path / "example.py").write_text(code + after, encoding="utf-8")
    done = subprocess.run(
        [sys.executable, "-W", "error::UserWarning", str(tmp_path / "example.py")],
        cwd=tmp_path,
        env=child_env(tmp_path),
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert done.returncode == 0, done.stderr[-4000:]
    return done.stdout


@pytest.mark.parametrize("name", sorted(EXAMPLE_CHECKS))
def test_readme_example_runs_and_says_what_it_gives(tmp_path, corpus, name):
    run_example(tmp_path, corpus, name, EXAMPLE_CHECKS[name])


# The driver's opening: the corpus files, the expected trees from one batch in
# this process, and a check of the recipe's results against them.
DRIVER_HEAD = """\
import json, pathlib, sys
import brintel

arches = pathlib.Path(sys.argv[1]) / "arches"
graph_paths = sorted(str(p) for p in (arches / "graph").glob("arches-for-science__*.json"))
graph_texts = [pathlib.Path(p).read_text(encoding="utf-8") for p in graph_paths]
resources = []
for export in sorted((arches / "business").glob("afs-demo-pkg__*.json")):
    resources += json.loads(export.read_text(encoding="utf-8"))["business_data"]["resources"]
resource_texts = [json.dumps(r) for r in resources]
chunks = ["[" + ",".join(resource_texts[i:i + 250]) + "]" for i in range(0, len(resource_texts), 250)]


def expected():
    for text in graph_texts:
        brintel.register_graph(text)
    return brintel.batch_tiles_to_trees(json.dumps(resources), strict=False)["results"]


def report(results, **more):
    trees = [tree for result in results for tree in result["results"]]
    errors = [error for result in results for error in result.get("errors", [])]
    print(json.dumps({"resources": len(resources), "trees": len(trees), "errors": errors[:3],
                      "equal": trees == expected(), **more}))
"""


def run_recipe(tmp_path, name, driver, corpus, timeout=300):
    """Runs the driver with the recipe importable as `recipe`; its report."""
    (tmp_path / "recipe.py").write_text(block("recipe", name), encoding="utf-8")
    # Under the main guard: dask's workers start by spawning, which imports
    # the driver again.
    body = textwrap.indent(textwrap.dedent(driver), "    ")
    (tmp_path / "driver.py").write_text(DRIVER_HEAD + '\nif __name__ == "__main__":\n' + body, encoding="utf-8")
    done = subprocess.run(
        [sys.executable, str(tmp_path / "driver.py"), str(corpus)],
        cwd=tmp_path,
        env=child_env(tmp_path),
        capture_output=True,
        text=True,
        timeout=timeout,
    )
    assert done.returncode == 0, done.stderr[-4000:]
    return json.loads(done.stdout.strip().splitlines()[-1])


def test_multiprocessing_recipe(tmp_path, corpus):
    report = run_recipe(
        tmp_path,
        "multiprocessing",
        """
        import os
        import recipe
        workers = min(2, len(os.sched_getaffinity(0)))
        report(recipe.convert(graph_paths, chunks, workers))
    """,
        corpus,
    )
    assert report["equal"] and not report["errors"], report
    assert report["trees"] == report["resources"]


def test_dask_recipe_and_what_client_run_loses_on_restart(tmp_path, corpus):
    pytest.importorskip("distributed", reason="dask's distributed is not installed: the dask recipe is not run")
    report = run_recipe(
        tmp_path,
        "dask",
        """
        import dask
        from distributed import Client, LocalCluster
        import recipe

        # Restarting workers that import the module again takes long on a
        # loaded machine: more than dask's default of two minutes was seen.
        RESTART = "300s"
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \\
                Client(cluster) as client:
            # Registered with client.run, the graphs are gone after a restart:
            # every resource fails, and compute() returns all the same.
            client.run(lambda: [brintel.register_graph(text) for text in graph_texts])
            client.restart(timeout=RESTART)
            lost = dask.compute(*[dask.delayed(recipe.to_trees)(chunk) for chunk in chunks])
            lost_errors = [e for result in lost for e in result.get("errors", [])]
            lost_trees = sum(len(result["results"]) for result in lost)
            recipe.convert(client, graph_texts, chunks)
            client.restart(timeout=RESTART)  # the plugin registers the graphs again
            results = client.gather(client.map(recipe.to_trees, chunks))
        report(results, lost_trees=lost_trees, lost_errors=len(lost_errors), lost_first=lost_errors[0])
    """,
        corpus,
        timeout=900,
    )
    assert report["equal"] and not report["errors"], report
    assert report["lost_trees"] == 0 and report["lost_errors"] == report["resources"], report
    assert re.fullmatch(r"Resource 0: Graph '[0-9a-f-]+' not registered", report["lost_first"]), report


def test_spark_recipe(tmp_path, corpus):
    pytest.importorskip("pyspark", reason="pyspark is not installed: the Spark recipe is not run")
    report = run_recipe(
        tmp_path,
        "spark",
        """
        from pyspark.sql import SparkSession
        import recipe

        spark = SparkSession.builder.master("local[2]").appName("brintel-recipe").getOrCreate()
        spark.sparkContext.setLogLevel("ERROR")
        results = recipe.convert(spark, graph_texts, resource_texts, 4)
        spark.stop()
        report(results)
    """,
        corpus,
    )
    assert report["equal"] and not report["errors"], report


def readme_table(header):
    """The rows of the README's table whose header line is `header`, as
    lists of cells."""
    lines = README.read_text(encoding="utf-8").split(header + "\n", 1)[1].splitlines()[1:]
    return [[cell.strip() for cell in line.strip("|").split("|")] for line in lines[: lines.index("")]]


# The older corpus models with exports: graph file, its export files.
V3 = "arches__tests__fixtures__v3migration-pkg__"
OLDER_MODELS = {
    f"{V3}graphs__resource_models__Activity.json": [f"{V3}business_data__v3sample-Activity.json"],
    f"{V3}graphs__resource_models__Actor.json": [f"{V3}business_data__v3sample-Actor.json"],
    f"{V3}graphs__resource_models__Historic_Event.json": [f"{V3}business_data__v3sample-Historic_Event.json"],
    f"{V3}graphs__resource_models__Historic_Resource.json": [
        f"{V3}business_data__v3sample-Historic_Resource.json",
        f"{V3}business_data__single_resource.json",
    ],
    "disco__graphs__resource_models__DISCO_Project.json": [
        "disco__business_data__DISCO_Project_2017-04-14_18-24-49.json"
    ],
}

# Run after the aliases example, with `models` set to OLDER_MODELS: each
# model before and after with_aliases, its exports through trees and back;
# one JSON line per model.
OLDER_MODELS_SWEEP = """
import collections, warnings

# Older exports give these values bare; the conversion writes today's form.
TODAYS_FORM = {"string": lambda text: {"en": text}, "concept-list": lambda concept: [concept]}


def values(resources, datatypes):
    found = collections.Counter()
    for resource in resources:
        for tile in resource["tiles"]:
            for node, value in tile["data"].items():
                if isinstance(value, str) and datatypes[node] in TODAYS_FORM:
                    value = TODAYS_FORM[datatypes[node]](value)
                if value is not None:
                    found[resource["resourceinstance"]["resourceinstanceid"], node, json.dumps(value, sort_keys=True)] += 1
    return found


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


for graph_file, exports in models.items():
    text = read(f"{arches}/graph/{graph_file}")
    nodes = json.loads(text)["graph"][0]["nodes"]
    datatypes = {node["nodeid"]: node["datatype"] for node in nodes}
    resources = [r for name in exports for r in json.loads(read(f"{arches}/business/{name}"))["business_data"]["resources"]]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        graph_id = brintel.register_graph(text)

    def carried(trees):  # the values the trees hold, as tiles again
        back = brintel.batch_trees_to_tiles(json.dumps(trees), graph_id, strict=False)
        return values(back["business_data"]["resources"], datatypes)

    before = carried(brintel.batch_tiles_to_trees(json.dumps(resources), strict=False)["results"])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert brintel.register_graph(with_aliases(text)) == graph_id
    trees = brintel.batch_tiles_to_trees(json.dumps(resources), strict=False)["results"]
    after = carried(trees)
    refused = {}
    for resource in resources:
        try:
            brintel.batch_tiles_to_trees(json.dumps([resource]))
        except ValueError as error:
            refused[resource["resourceinstance"]["resourceinstanceid"]] = str(error)
    accepted = [r for r in resources if r["resourceinstance"]["resourceinstanceid"] not in refused]
    again = brintel.batch_trees_to_tiles(json.dumps(trees), graph_id)["business_data"]["resources"]
    print(json.dumps({
        "graph": graph_file, "resources": len(resources),
        "aliases": sum(1 for node in nodes if not node.get("alias") and not node["istopnode"]),
        "before": sum(before.values()), "after": sum(after.values()),
        "export": sum(values(resources, datatypes).values()), "refused": sorted(refused.values()),
        "accepted_whole": +collections.Counter({k: n for k, n in after.items() if k[0] not in refused})
                          == values(accepted, datatypes),
        "none_made_up": after <= values(resources, datatypes),
        "second_trip_same": carried(brintel.batch_tiles_to_trees(json.dumps(again))["results"]) == after}))
"""


def test_graph_aliases_recipe_gives_older_models_their_values(tmp_path, corpus):
    sweep = f"models = {OLDER_MODELS!r}\n{OLDER_MODELS_SWEEP}"
    reports = [json.loads(line) for line in run_example(tmp_path, corpus, "graph-aliases", sweep).splitlines()]
    assert [r["graph"] for r in reports] == list(OLDER_MODELS)
    for report in reports:
        assert report["before"] == 0 < report["after"], report
        assert report["accepted_whole"] and report["none_made_up"] and report["second_trip_same"], report
        # Strict refuses only what a tree cannot show whole; the rest come through with every value.
        for message in report["refused"]:
            assert "whose cardinality is 1" in message, report
        assert (report["after"] == report["export"]) == (not report["refused"]), report
    # The README's table gives these counts.
    rows = readme_table(
        "| model (exports) | resources | new aliases | values in trees, before / after | tile values of the exports |"
    )
    assert [row[1:] for row in rows] == [
        [str(r["resources"]), str(r["aliases"]), f"{r['before']} / {r['after']}", str(r["export"])] for r in reports
    ]


# Run after the aliases example: every corpus graph with nodes lacking an
# alias, models and branches, given aliases; prints what breaks the rule.
EVERY_GRAPH_SWEEP = """
import glob, warnings

RULE = re.compile(r"[a-z0-9]+(_[a-z0-9]+)*")
broken, graphs = [], 0
for path in sorted(glob.glob(f"{arches}/graph/*.json")):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    export = json.loads(text)
    if not isinstance(export, dict) or export.get("graph") == []:
        continue
    graph = export["graph"][0] if "graph" in export else export
    if all(node.get("alias") or node.get("istopnode") for node in graph["nodes"]):
        continue
    graphs += 1
    given = json.loads(with_aliases(text))
    aliases = [node["alias"] for node in given["nodes"] if not node["istopnode"]]
    kept = {node["nodeid"]: node["alias"] for node in graph["nodes"] if node.get("alias")}
    new = [node["alias"] for node in given["nodes"] if not node["istopnode"] and node["nodeid"] not in kept]
    if (len(set(aliases)) != len(aliases) or not all(map(RULE.fullmatch, new)) or RESERVED & set(new)
            or any(kept[node["nodeid"]] != node["alias"] for node in given["nodes"] if node["nodeid"] in kept)):
        broken.append(path)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        brintel.register_graph(json.dumps(given))
print(json.dumps({"graphs": graphs, "broken": broken}))
"""


def test_graph_aliases_recipe_on_every_corpus_graph_without_aliases(tmp_path, corpus):
    report = json.loads(run_example(tmp_path, corpus, "graph-aliases", EVERY_GRAPH_SWEEP).splitlines()[-1])
    assert report["graphs"] > 0 and report["broken"] == [], report


# Run after the aliases example: node names and existing aliases drawn
# where aliases clash (one name many times, names that differ in case or
# punctuation only, names that give a reserved key or another node's alias,
# names with nothing of a-z and 0-9) on the nodes of a small real model.
GENERATED_NAMES = """
import warnings

from hypothesis import HealthCheck, given, settings, strategies as st

NAMES = ["Name", "name", " NAME! ", "name 2", "Name_2", "", "---", "名前", "Résumé", "_name", "Graph ID",
         "graph-id", "Resource Instance ID", "resourceinstanceid", "Legacy ID", "legacyid", "_", "Node"]
ALIASES = [None, None, "name", "name_2", "node", "graph_id_2", "legacy_id"]
with open(f"{arches}/graph/arches__tests__fixtures__v3migration-pkg__graphs__resource_models__Activity.json",
          encoding="utf-8") as f:
    model = json.loads(f.read())["graph"][0]
below_root = [node for node in model["nodes"] if not node["istopnode"]]


def expected_base(name):  # the words of the name, lower case, joined by "_"
    return "_".join(re.findall("[a-z0-9]+", name.lower())) or "node"


@settings(max_examples=40, deadline=None, derandomize=True, suppress_health_check=list(HealthCheck))
@given(st.lists(st.tuples(st.one_of(st.sampled_from(NAMES), st.text(max_size=6)), st.sampled_from(ALIASES)),
                min_size=len(below_root), max_size=len(below_root)))
def check(drawn):
    graph = json.loads(json.dumps(model))
    used = set()
    for node, (name, alias) in zip([n for n in graph["nodes"] if not n["istopnode"]], drawn):
        node["name"] = name
        node["alias"] = alias if alias not in used else None
        used.add(node["alias"])
    text = json.dumps({"graph": [graph]})
    given_graph = json.loads(with_aliases(text))
    nodes = {node["nodeid"]: node for node in given_graph["nodes"]}
    aliases = [node["alias"] for node in given_graph["nodes"] if not node["istopnode"]]
    assert len(set(aliases)) == len(aliases) == len(below_root) and not RESERVED & set(aliases), aliases
    for node in graph["nodes"]:
        alias = nodes[node["nodeid"]].get("alias")
        if node["istopnode"] or node["alias"]:
            assert alias == node.get("alias"), (node, alias)
        else:
            base = expected_base(node["name"])
            assert alias == base or re.fullmatch(re.escape(base) + "_[0-9]+", alias), (node["name"], alias)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        brintel.register_graph(json.dumps(given_graph))


check()
print("checked")
"""


def test_graph_aliases_recipe_on_generated_names(tmp_path, corpus):
    pytest.importorskip("hypothesis")
    assert run_example(tmp_path, corpus, "graph-aliases", GENERATED_NAMES).splitlines()[-1] == "checked"


def readme_table(header):
    """The rows of the README's table whose header line is `header`, as
    lists of cells."""
    lines = README.read_text(encoding="utf-8").split(header + "\n", 1)[1].splitlines()[1:]
    return [[cell.strip() for cell in line.strip("|").split("|")] for line in lines[: lines.index("")]]


# The corpus's packages whose thesauri and collections come apart: the glob
# patterns of their thesauri and of their collections under skos/.
REFERENCE_DATA_PAIRS = {
    "Arches for Science": ("arches-for-science__*__concepts__*.xml", "arches-for-science__*__collections__*.xml"),
    "disco": ("disco__*__concepts__*.xml", "disco__*__collections__*.xml"),
    "v3 migration fixtures": (f"{V3}reference_data__concepts__*.xml", f"{V3}reference_data__collections__*.xml"),
    "Arches test project": (
        "arches__tests__fixtures__testing_prj__*__concepts__*.xml",
        "arches__tests__fixtures__testing_prj__*__collections__*.xml",
    ),
}

# Run after the reference-data example, with `pairs` set to
# REFERENCE_DATA_PAIRS: per package, the collection members whose label finds
# them, read apart and joined; one JSON line per package.
REFERENCE_DATA_SWEEP = """
import glob
import json


def texts_of(pattern):
    found = []
    for path in sorted(glob.glob(f"{arches}/skos/{pattern}")):
        with open(path, encoding="utf-8") as f:
            found.append(f.read())
    return found


def found_by_label(cache, collection_ids):
    found = members = 0
    for collection_id in collection_ids:
        collection = cache.get_collection(collection_id)
        for concept_id in collection.get_concept_ids():
            members += 1
            labels = collection.get_concept(concept_id).pref_label.values()
            found += any(cache.lookup_all_by_label(collection_id, label) for label in labels)
    return found, members


for package, (thesauri, collections) in pairs.items():
    thesauri, collections = texts_of(thesauri), texts_of(collections)
    collection_ids = {i for text in collections for i in brintel.NativeRdmCache().add_from_skos_xml(text, "http://localhost:8000/")}
    apart = brintel.NativeRdmCache()
    for text in thesauri + collections:
        apart.add_from_skos_xml(text, "http://localhost:8000/")
    joined = brintel.NativeRdmCache()
    joined.add_from_skos_xml(joined_rdf(thesauri + collections), "http://localhost:8000/")
    backwards = brintel.NativeRdmCache()
    backwards.add_from_skos_xml(joined_rdf((thesauri + collections)[::-1]), "http://localhost:8000/")
    print(json.dumps({"package": package, "files": [len(thesauri), len(collections)], "collections": len(collection_ids),
                      "apart": found_by_label(apart, collection_ids), "joined": found_by_label(joined, collection_ids),
                      "backwards": found_by_label(backwards, collection_ids)}))
"""


def test_reference_data_recipe_joins_the_corpus_pairs(tmp_path, corpus):
    sweep = f"pairs = {REFERENCE_DATA_PAIRS!r}\n{REFERENCE_DATA_SWEEP}"
    reports = [json.loads(line) for line in run_example(tmp_path, corpus, "package-reference-data", sweep).splitlines()]
    assert [r["package"] for r in reports] == list(REFERENCE_DATA_PAIRS)
    for report in reports:
        assert all(report["files"]) and report["collections"], report
        (apart, members_apart), (joined, members) = report["apart"], report["joined"]
        assert apart <= joined and members_apart <= members and report["backwards"] == report["joined"], report
    # The README's table gives these counts.
    rows = readme_table("| package (files) | collections | members found, apart | joined |")
    assert [row[1:] for row in rows] == [
        [str(r["collections"]), f"{r['apart'][0]:,} of {r['apart'][1]:,}", f"{r['joined'][0]:,} of {r['joined'][1]:,}"]
        for r in reports
    ]
