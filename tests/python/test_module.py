"""Module start-up, registration order, argument errors and the current language."""

import inspect
import subprocess
import sys
import textwrap

import pytest

import brintel

# The text signature of every module function; the classes of the module's
# table (`module_table`) have none.
SIGNATURES = {
    "register_graph": "(graph_json)",
    "get_graph_json": "(graph_id)",
    "get_graph_schema": "(graph_id)",
    "set_descriptor_template": "(graph_id, descriptor_type, string_template)",
    "register_list_datatype": "(datatype)",
    "is_list_datatype": "(datatype)",
    "list_datatypes": "()",
    "register_widget_for_datatype": "(datatype, widget_name)",
    "get_widget_for_datatype": "(datatype)",
    "register_widget": "(widget_id, widget_name, datatype, default_config_json)",
    "registered_widgets": "()",
    "widget_mappings": "()",
    "tiles_to_json_tree": "(resource_json)",
    "json_tree_to_tiles": "(tree_json, resource_id, graph_id, from_camel=False, strict=True, rdm_cache=None, id_key=None, scopes=None)",
    "batch_trees_to_tiles": "(trees_json, graph_id, from_camel=False, strict=True, id_keys=None, scopes=None, resolve_markers=True, random_ids=False, skip_extensions=False)",
    "batch_tiles_to_trees": "(resources_json, strict=True)",
    "merge_resources": "(resources_json)",
    "batch_merge_resources": "(batches_json, recompute_descriptors=False, strict=True)",
    "resolve_labels_in_tree": "(tree_json, graph_id, rdm_cache=None, strict=False)",
    "matches_semantic_child": "(parent_tile_id, parent_nodegroup_id, child_node_json, tile_json)",
    "register_type_handler": "(capsule)",
    "has_type_handler": "(type_name)",
    "coerce_with_extension": "(type_name, value_json, config_json=None)",
    "has_display_renderer": "(type_name)",
    "render_display_with_extension": "(type_name, resolved_json, lang)",
    "get_registered_extension_handlers": "()",
    "set_global_rdm_cache": "(cache)",
    "get_global_rdm_cache": "()",
    "clear_global_rdm_cache": "()",
    "has_global_rdm_cache": "()",
    "add_collection_to_global_cache": "(collection)",
    "add_from_skos_xml_to_global_cache": "(xml_content, base_uri)",
    "set_rdm_namespace": "(namespace)",
    "get_rdm_namespace": "()",
    "has_rdm_namespace": "()",
    "clear_rdm_namespace": "()",
    "resolve_labels": "(tree_json, graph_json, cache, resolvable_datatypes=None, config_keys=None, strict=False)",
    "get_needed_collections": "(tree_json, graph_json, resolvable_datatypes=None, config_keys=None)",
    "is_valid_uuid": "(s)",
    "coerce_number": "(value)",
    "coerce_non_localized_string": "(value)",
    "coerce_edtf": "(value)",
    "coerce_date": "(value)",
    "coerce_string": "(value, language=None)",
    "coerce_url": "(value)",
    "coerce_geojson": "(value)",
    "coerce_boolean": "(value, config=None)",
    "coerce_domain_value": "(value, config=None)",
    "coerce_domain_value_list": "(value, config=None)",
    "coerce_concept_value": "(value, config=None)",
    "coerce_concept_list": "(value, config=None)",
    "coerce_resource_instance": "(value, config=None)",
    "coerce_resource_instance_list": "(value, config=None)",
    "coerce_value": "(datatype, value, config=None)",
    "get_current_language": "()",
    "set_current_language": "(language)",
    "apply_mutations_from_json": "(graph_json, mutations_json)",
    "apply_mutations_create": "(mutations_json, graph_json=None)",
    "apply_mutations_with_extensions": "(graph_json, mutations_json)",
    "register_extension_mutation": "(name, handler, conformance='AlwaysConformant')",
    "has_extension_mutation": "(name)",
    "list_extension_mutations": "()",
    "generate_uuid_v5": "(group_type, key, group_id=None)",
    "get_mutation_schema": "()",
    "build_graph_from_instructions": "(instructions_json)",
    "build_graph_from_csv": "(csv_text, autocreate_card=True, autocreate_widget=True)",
    "parse_skos_xml": "(xml_content, base_uri)",
    "parse_skos_xml_to_collection": "(xml_content, base_uri)",
    "skos_collection_to_xml": "(collection_json, base_uri)",
    "skos_collections_to_xml": "(collections_json, base_uri)",
}


@pytest.fixture
def restore_language():
    yield
    brintel.set_current_language("en")


def test_all_is_the_module_table_in_its_order(module_table):
    assert brintel.__all__ == module_table
    for name in brintel.__all__:
        assert getattr(brintel, name) is not None
    assert "PanicException" not in brintel.__all__
    assert hasattr(brintel, "PanicException")


def test_every_function_of_the_table_has_its_signature_here(module_table):
    functions = [name for name in module_table if not isinstance(getattr(brintel, name), type)]
    assert sorted(SIGNATURES) == sorted(functions)


def test_signatures_match_text_signatures():
    for name, expected in SIGNATURES.items():
        function = getattr(brintel, name)
        assert str(inspect.signature(function)) == expected, name
        assert function.__doc__ and not function.__doc__.startswith(name)


def test_docs():
    assert brintel.__doc__ == "Python module definition"
    assert brintel.get_current_language.__doc__ == "Get the current language setting"
    assert brintel.set_current_language.__doc__ == "Set the current language"


def test_panic_exception_is_base_exception_only():
    panic = brintel.PanicException
    assert issubclass(panic, BaseException)
    assert not issubclass(panic, Exception)
    assert panic.__bases__ == (BaseException,)
    assert panic.__module__ == "brintel"


@pytest.mark.parametrize(
    "call, error, message",
    [
        (
            lambda: brintel.set_current_language(),
            TypeError,
            "set_current_language() missing 1 required positional argument: 'language'",
        ),
        (
            lambda: brintel.set_current_language("de", "fr"),
            TypeError,
            "set_current_language() takes 1 positional arguments but 2 were given",
        ),
        (
            lambda: brintel.set_current_language(lang="de"),
            TypeError,
            "set_current_language() got an unexpected keyword argument 'lang'",
        ),
        (
            lambda: brintel.set_current_language("de", language="fr"),
            TypeError,
            "set_current_language() got multiple values for argument 'language'",
        ),
        # Keywords that only nearly name the parameter.
        *(
            (
                lambda key=key: brintel.set_current_language(**{key: "de"}),
                TypeError,
                f"set_current_language() got an unexpected keyword argument '{key}'",
            )
            for key in ("languag", "languages", "language\x00", "languag\u00e9", "language\ud800", "")
        ),
        (
            lambda: brintel.set_current_language(1),
            TypeError,
            "argument 'language': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.set_current_language(None),
            TypeError,
            "argument 'language': 'NoneType' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.set_current_language(b"de"),
            TypeError,
            "argument 'language': 'bytes' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.set_current_language(["de"]),
            TypeError,
            "argument 'language': 'list' object cannot be converted to 'str'",
        ),
        (lambda: brintel.get_current_language("x"), TypeError, None),
        (lambda: brintel.get_current_language(language="x"), TypeError, None),
    ],
)
def test_argument_errors(call, error, message):
    with pytest.raises(error) as info:
        call()
    if message is not None:
        assert info.value.args == (message,)


# Calls with two or more bad arguments: the error is the one of the first bad
# argument in parameter order, whatever reads it (a text, a flag, a class
# instance, a JSON value, a list left at its default by None).
@pytest.mark.parametrize(
    "call, error, message",
    [
        (
            lambda: brintel.resolve_labels(1, "g", 5, strict=5),
            TypeError,
            "argument 'tree_json': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.resolve_labels("t", "g", 5, resolvable_datatypes=5, strict=5),
            TypeError,
            "argument 'cache': 'int' object cannot be converted to 'NativeRdmCache'",
        ),
        (
            lambda: brintel.resolve_labels("t", "g", brintel.NativeRdmCache(), resolvable_datatypes=5, strict=5),
            TypeError,
            "argument 'resolvable_datatypes': 'int' object cannot be converted to 'Sequence'",
        ),
        (
            lambda: brintel.resolve_labels(
                "t", "g", brintel.NativeRdmCache(), resolvable_datatypes=None, config_keys=None, strict=5
            ),
            TypeError,
            "argument 'strict': 'int' object cannot be converted to 'bool'",
        ),
        (
            lambda: brintel.NativeRdmCollection.from_labels(1, "x", id=5),
            TypeError,
            "argument 'name': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.NativeRdmCollection.from_labels("n", "x", id=5),
            TypeError,
            "argument 'labels': 'str' object cannot be converted to 'Sequence'",
        ),
        (
            lambda: brintel.NativeRdmCollection.from_nested_labels("n", [], node_type=5),
            TypeError,
            "argument 'structure': 'list' object cannot be converted to 'dict'",
        ),
        (
            lambda: brintel.coerce_value(1, object()),
            TypeError,
            "argument 'datatype': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.coerce_boolean(object(), config=object()),
            TypeError,
            "Object of type object is not JSON serializable",
        ),
        (
            lambda: brintel.coerce_string(object(), language=5),
            TypeError,
            "argument 'language': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.register_extension_mutation("n", 5, conformance="Bad"),
            ValueError,
            "Invalid conformance level: Bad",
        ),
        (
            lambda: brintel.ResourceRegistry().merge_from_resources(5, store_full=5),
            TypeError,
            "argument 'resources_json': 'int' object cannot be converted to 'str'",
        ),
        (
            lambda: brintel.ResourceRegistry().merge_from_resources("[]", store_full=5),
            TypeError,
            "argument 'store_full': 'int' object cannot be converted to 'bool'",
        ),
        (
            lambda: brintel.NativePseudoList.from_values("a", "str", is_single=5),
            TypeError,
            "argument 'values': 'str' object cannot be converted to 'Sequence'",
        ),
        (
            lambda: brintel.NativePseudoValue("{}", None, None, child_node_ids=5),
            TypeError,
            "argument 'child_node_ids': 'int' object cannot be converted to 'Sequence'",
        ),
        (
            lambda: brintel.NativeNodeConfigDomain(5),
            TypeError,
            "argument 'options': 'int' object cannot be converted to 'Sequence'",
        ),
        (
            lambda: brintel.NativeRdmCache(1, 2),
            TypeError,
            "NativeRdmCache.__new__() takes from 0 to 1 positional arguments but 2 were given",
        ),
        (
            lambda: brintel.ResourceRegistry(1),
            TypeError,
            "ResourceRegistry.__new__() takes 0 positional arguments but 1 was given",
        ),
        (
            lambda: brintel.generate_uuid_v5("a", "b", group_id=5),
            TypeError,
            "argument 'group_id': 'int' object cannot be converted to 'str'",
        ),
    ],
)
def test_first_bad_argument_is_reported(call, error, message):
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == message


def test_unpaired_surrogate_raises_unicode_encode_error(restore_language):
    brintel.set_current_language("de")
    with pytest.raises(UnicodeEncodeError):
        brintel.set_current_language("a\ud800")
    assert brintel.get_current_language() == "de"


@pytest.mark.parametrize("language", ["de", "", "zh-Hant-TW", "fr\u00e9\U0001f600"])
def test_current_language_round_trip(language, restore_language):
    assert brintel.set_current_language(language) is None
    assert brintel.get_current_language() == language
    brintel.set_current_language(language=language + "x")
    assert brintel.get_current_language() == language + "x"


def test_str_subclass_is_text(restore_language):
    class Lang(str):
        pass

    brintel.set_current_language(Lang("cy"))
    result = brintel.get_current_language()
    assert result == "cy" and type(result) is str


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=120)


def test_default_language_in_fresh_process():
    result = run_python("import brintel; print(brintel.get_current_language())")
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "en"


def test_import_in_second_interpreter_fails():
    pytest.importorskip("_xxsubinterpreters")
    result = run_python("""
        import brintel
        import _xxsubinterpreters as interpreters
        interp = interpreters.create()
        try:
            interpreters.run_string(interp, "import brintel")
        except Exception as e:
            print(e)
        finally:
            interpreters.destroy(interp)
        print(brintel.get_current_language())
    """)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert "ImportError" in lines[0] and "single interpreter" in lines[0]
    assert lines[1] == "en"


def test_json_functions_are_looked_up_at_each_use(monkeypatch):
    # The json module is imported once; dumps and loads are taken from it at
    # each use, so replacing them takes effect.
    import json

    concept = brintel.NativeRdmConcept("c1", {"en": "Dog"})
    assert brintel.coerce_value("not-a-datatype", (1,)).tile_data == [1]
    assert concept.to_dict()["id"] == "c1"
    monkeypatch.setattr(json, "dumps", lambda obj: '"replaced"')
    monkeypatch.setattr(json, "loads", lambda text: {"loaded": text[:7]})
    assert brintel.coerce_value("not-a-datatype", (1,)).tile_data == "replaced"
    assert concept.to_dict() == {"loaded": '{"id":"'}
