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
}


@pytest.mark.parametrize("name", sorted(EXAMPLE_CHECKS))
def test_readme_example_runs_and_says_what_it_gives(tmp_path, corpus, name):
    code = block("example", name)
    assert CORPUS_LINE in code
    code = code.replace(CORPUS_LINE, f"arches = {str(corpus / 'arches')!r}")
    (tmp_path / "example.py").write_text(code + EXAMPLE_CHECKS[name], encoding="utf-8")
    done = subprocess.run([sys.executable, "-W", "error::UserWarning", str(tmp_path / "example.py")], cwd=tmp_path,
                          env=child_env(tmp_path), capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-4000:]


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
    done = subprocess.run([sys.executable, str(tmp_path / "driver.py"), str(corpus)], cwd=tmp_path,
                          env=child_env(tmp_path),
                          capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr[-4000:]
    return json.loads(done.stdout.strip().splitlines()[-1])


def test_multiprocessing_recipe(tmp_path, corpus):
    report = run_recipe(tmp_path, "multiprocessing", """
        import os
        import recipe
        workers = min(2, len(os.sched_getaffinity(0)))
        report(recipe.convert(graph_paths, chunks, workers))
    """, corpus)
    assert report["equal"] and not report["errors"], report
    assert report["trees"] == report["resources"]


def test_dask_recipe_and_what_client_run_loses_on_restart(tmp_path, corpus):
    pytest.importorskip("distributed", reason="dask's distributed is not installed: the dask recipe is not run")
    report = run_recipe(tmp_path, "dask", """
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
    """, corpus, timeout=900)
    assert report["equal"] and not report["errors"], report
    assert report["lost_trees"] == 0 and report["lost_errors"] == report["resources"], report
    assert re.fullmatch(r"Resource 0: Graph '[0-9a-f-]+' not registered", report["lost_first"]), report


def test_spark_recipe(tmp_path, corpus):
    pytest.importorskip("pyspark", reason="pyspark is not installed: the Spark recipe is not run")
    report = run_recipe(tmp_path, "spark", """
        from pyspark.sql import SparkSession
        import recipe

        spark = SparkSession.builder.master("local[2]").appName("brintel-recipe").getOrCreate()
        spark.sparkContext.setLogLevel("ERROR")
        results = recipe.convert(spark, graph_texts, resource_texts, 4)
        spark.stop()
        report(results)
    """, corpus)
    assert report["equal"] and not report["errors"], report
