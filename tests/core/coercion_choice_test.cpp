/*
 * Checks the boolean, domain value, concept and resource instance coercers by calling them
 * directly, first for single values and then for lists. Rows pair JSON input with the tile data,
 * display value or error text it must give; parse builds the input and expect_result compares the
 * outcome as serialised text. Expected objects are therefore written without spaces and with their
 * members in sorted order, whatever order the input had. The tests share just the UUID macros and
 * no mutable state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "coercion_cases.hpp"
#include "type_coercion/domain.hpp"
#include "type_coercion/rdm.hpp"
#include "type_coercion/resources.hpp"

using coercion_test::Case;
using coercion_test::expect_result;
using coercion_test::parse;
namespace domain = brintel::type_coercion::domain;
namespace rdm = brintel::type_coercion::rdm;
namespace resources = brintel::type_coercion::resources;

// U1 and U2 are valid UUIDs; U1_UPPER is U1 in upper case.
#define U1 "6c7a8a5e-2f1b-4c5d-9e0f-1a2b3c4d5e6f"
// The UUIDs are macros and not constants so that they join with neighbouring raw literals at
// compile time: R"(")" U1 R"(")" is the JSON text of a quoted UUID.
#define U1_UPPER "6C7A8A5E-2F1B-4C5D-9E0F-1A2B3C4D5E6F"
#define U2 "0f0e0d0c-0b0a-4908-8706-050403020100"

// Numbers count by how they are written, not by value alone: 1 becomes true, but 1.0 is refused
// and echoed as 1.0 in the error. Empty text is an error here, while the single domain, concept
// and resource coercers turn it into null.
TEST(CoerceBoolean, WithoutConfig) {
  const Case cases[] = {
      {"null", "null", nullptr, nullptr},
      {"true", "true", nullptr, nullptr},
      {"false", "false", nullptr, nullptr},
      {"1", "true", nullptr, nullptr},
      {"0", "false", nullptr, nullptr},
      {"2", nullptr, nullptr, "Boolean must be true/false or 0/1, got 2"},
      {"-1", nullptr, nullptr, "Boolean must be true/false or 0/1, got -1"},
      {"1.0", nullptr, nullptr, "Boolean must be true/false or 0/1, got 1.0"},
      {"0.5", nullptr, nullptr, "Boolean must be true/false or 0/1, got 0.5"},
      {R"("true")", nullptr, nullptr, R"(Expected boolean, got "string")"},
      {R"("")", nullptr, nullptr, R"(Expected boolean, got "string")"},
      {"[]", nullptr, nullptr, R"(Expected boolean, got "array")"},
      {"{}", nullptr, nullptr, R"(Expected boolean, got "object")"},
  };
  // No config is passed, so the display column stays nullptr and expect_result requires display()
  // to match the tile text.
  for (const Case& c : cases) expect_result(domain::coerce_boolean(parse(c.input)), c);
}

// A config changes just the display value: the tile stays a bare boolean, and the display becomes
// an object holding the value and the label for that value. Input 1 gives tile true and display
// {"labels":{"en":"Yes"},"value":true}.
TEST(CoerceBoolean, WithConfig) {
  const auto labels = parse(R"({"trueLabel": {"en": "Yes"}, "falseLabel": {"en": "No"}})");
  // With no label for the value at hand, the display object leaves "labels" out instead of holding
  // a null there.
  const auto no_false = parse(R"({"trueLabel": {"en": "Yes"}})");
  // A config that is no object still switches the display to the object form, just without labels.
  const auto not_object = parse("[1]");
  // These rows are built in place. Their input field is empty because expect_result uses it just
  // for the trace; the real input is the text given to parse.
  expect_result(domain::coerce_boolean(parse("false"), &labels),
                {"", "false", R"({"labels":{"en":"No"},"value":false})", nullptr});
  expect_result(domain::coerce_boolean(parse("1"), &labels),
                {"", "true", R"({"labels":{"en":"Yes"},"value":true})", nullptr});
  expect_result(domain::coerce_boolean(parse("false"), &no_false), {"", "false", R"({"value":false})", nullptr});
  expect_result(domain::coerce_boolean(parse("true"), &not_object), {"", "true", R"({"value":true})", nullptr});
  // Null is settled before the config matters, so the display is a plain null and not an object
  // with a null value.
  expect_result(domain::coerce_boolean(parse("null"), &labels), {"", "null", nullptr, nullptr});
}

// Covers three situations: no config, a config with options, and a config whose options cannot be
// used. Text that is a UUID is looked up by id, other text by label.
TEST(CoerceDomainValue, Table) {
  // The upper-case id stands before its lower-case twin, so a front-to-back search that ignored
  // case would give "Upper" for U1 instead of "Red". The entries with a missing or numeric id must
  // not be found by their labels.
  const auto config = parse(R"({"options": [
      {"id": "not-a-uuid", "text": "Odd"},
      {"text": "Skipped"},
      {"id": ")" U1_UPPER R"(", "text": "Upper"},
      {"id": ")" U1 R"(", "text": {"en": "Red", "de": "Rot"}},
      {"id": ")" U2 R"(", "text": "Blue"},
      {"id": 7, "text": "Bad id"}
  ]})");
  // Options of the wrong kind are treated as if there were no options at all.
  const auto no_options = parse(R"({"options": "none"})");
  // On a match the display is the whole option, all languages included, with "de" before "en"
  // because of the sorted output. These strings must outlive the rows, which keep just their
  // c_str() pointers.
  const std::string red_option = R"({"id":")" U1 R"(","text":{"de":"Rot","en":"Red"}})";
  const std::string blue_option = R"({"id":")" U2 R"(","text":"Blue"})";
  const std::string odd_option = R"({"id":"not-a-uuid","text":"Odd"})";

  // Without configuration.
  const Case bare[] = {
      {"null", "null", nullptr, nullptr},
      {R"("")", "null", nullptr, nullptr},
      {R"(")" U1 R"(")", R"(")" U1 R"(")", nullptr, nullptr},
      {R"("Red")", nullptr, nullptr,
       "Domain value must be a UUID (got 'Red'), or config with options must be provided for label resolution"},
      {R"({"id": "any text", "x": 1})", R"("any text")", R"({"id":"any text","x":1})", nullptr},
      {R"({"id": 5})", nullptr, nullptr, "Domain value object must have 'id' field"},
      {"{}", nullptr, nullptr, "Domain value object must have 'id' field"},
      {"true", nullptr, nullptr, R"(Expected domain value UUID or object, got "boolean")"},
      {"5", nullptr, nullptr, R"(Expected domain value UUID or object, got "number")"},
      {"[]", nullptr, nullptr, R"(Expected domain value UUID or object, got "array")"},
  };
  // Without options a UUID is taken on trust of its form, but a label cannot be resolved and is
  // refused. An object needs a text id of any form: {"id": "any text", "x": 1} stores "any text"
  // and displays the whole object.
  for (const Case& c : bare) expect_result(domain::coerce_domain_value(parse(c.input)), c);

  // With options.
  const Case with_options[] = {
      {R"(")" U1 R"(")", R"(")" U1 R"(")", red_option.c_str(), nullptr},
      {R"(")" U2 R"(")", R"(")" U2 R"(")", blue_option.c_str(), nullptr},
      {R"("Rot")", R"(")" U1 R"(")", red_option.c_str(), nullptr},
      {R"("Blue")", R"(")" U2 R"(")", blue_option.c_str(), nullptr},
      // A label match takes the option's id even when it is no UUID.
      {R"("Odd")", R"("not-a-uuid")", odd_option.c_str(), nullptr},
      {R"("Bad id")", nullptr, nullptr, "Domain value label 'Bad id' not found in options"},
      {R"("Skipped")", nullptr, nullptr, "Domain value label 'Skipped' not found in options"},
      {R"("Green")", nullptr, nullptr, "Domain value label 'Green' not found in options"},
      {R"("00000000-0000-4000-8000-000000000000")", nullptr, nullptr,
       "Domain value '00000000-0000-4000-8000-000000000000' not found in options"},
      // Option ids compare byte for byte.
      {R"(")" U1_UPPER R"(")", R"(")" U1_UPPER R"(")", R"({"id":")" U1_UPPER R"(","text":"Upper"})", nullptr},
  };
  // A label matches in any one language of the option text: "Rot" finds the "de" entry and stores
  // U1. The error wording tells the two searches apart, saying "value" for an unknown UUID and
  // "label" for other unknown text.
  for (const Case& c : with_options) expect_result(domain::coerce_domain_value(parse(c.input), &config), c);

  // With the upper-case id as the sole option, lower-case U1 has to fail, which pins down that the
  // id comparison has no case-blind fallback.
  const auto upper_only = parse(R"({"options": [{"id": ")" U1_UPPER R"(", "text": "Upper"}]})");
  expect_result(domain::coerce_domain_value(parse(R"(")" U1 R"(")"), &upper_only),
                {"", nullptr, nullptr, "Domain value '" U1 "' not found in options"});
  // Both calls must give what the bare table gives: the UUID is accepted without a look-up, and
  // the label gets the error that asks for options.
  expect_result(domain::coerce_domain_value(parse(R"(")" U1 R"(")"), &no_options),
                {"", R"(")" U1 R"(")", nullptr, nullptr});
  expect_result(domain::coerce_domain_value(parse(R"("Blue")"), &no_options),
                {"", nullptr, nullptr,
                 "Domain value must be a UUID (got 'Blue'), or config with options must be provided for label "
                 "resolution"});
}

// Concepts are checked by form alone, with no look-up. Accepted text is stored as written, so
// upper case and a "urn:uuid:" prefix survive. An object stores its id and is itself the display
// value.
TEST(CoerceConceptValue, Table) {
  const Case cases[] = {
      {"null", "null", nullptr, nullptr},
      {R"("")", "null", nullptr, nullptr},
      {R"(")" U1_UPPER R"(")", R"(")" U1_UPPER R"(")", nullptr, nullptr},
      {R"("urn:uuid:)" U1 R"(")", R"("urn:uuid:)" U1 R"(")", nullptr, nullptr},
      {R"("Red")", nullptr, nullptr, "Concept value must be a UUID, got 'Red'"},
      {R"({"id": ")" U1 R"(", "value": "Red"})", R"(")" U1 R"(")", R"({"id":")" U1 R"(","value":"Red"})", nullptr},
      {R"({"id": 1})", nullptr, nullptr, "Concept value object must have 'id' field"},
      {R"({"id": ")" U1 R"(", "prefLabels": {}})", nullptr, nullptr,
       "Cannot coerce StaticConcept directly - use its value ID instead"},
      // The "prefLabels" check comes before the UUID check of the id.
      {R"({"id": "x", "prefLabels": {}})", nullptr, nullptr,
       "Cannot coerce StaticConcept directly - use its value ID instead"},
      {R"({"id": "x"})", nullptr, nullptr, "Concept value ID must be a UUID, got 'x'"},
      {"false", nullptr, nullptr, R"(Expected concept value UUID or object, got "boolean")"},
      {"[]", nullptr, nullptr, R"(Expected concept value UUID or object, got "array")"},
  };
  for (const Case& c : cases) expect_result(rdm::coerce_concept_value(parse(c.input)), c);
}

// The tile is a list holding one reference object, while the display is the bare id. Null, empty
// text and empty arrays, even nested ones, give null. The length check comes before the elements
// are looked at: ["a", "b"] is refused for having two elements, not for bad UUIDs.
TEST(CoerceResourceInstance, Table) {
  const char* ref = R"([{"resourceId":")" U1 R"("}])";
  const char* id = R"(")" U1 R"(")";
  const Case cases[] = {
      {"null", "null", nullptr, nullptr},
      {R"("")", "null", nullptr, nullptr},
      {"[]", "null", nullptr, nullptr},
      {id, ref, id, nullptr},
      {R"([")" U1 R"("])", ref, id, nullptr},
      {R"([[[")" U1 R"("]]])", ref, id, nullptr},
      {R"([[]])", "null", nullptr, nullptr},
      // A reference object is kept whole: the Arches relationship members
      // and any other member, each as given (any JSON value).
      {R"({"resourceId": ")" U1 R"(", "x": 1, "partResource": "n"})",
       R"([{"partResource":"n","resourceId":")" U1 R"(","x":1}])", id, nullptr},
      {R"({"resourceId": ")" U1 R"(", "ontologyProperty": "p", "x": [1]})",
       R"([{"ontologyProperty":"p","resourceId":")" U1 R"(","x":[1]}])", id, nullptr},
      {R"({"resourceXresourceId": null, "inverseOntologyProperty": {"a": [1]}, "ontologyProperty": 7, )"
       R"("resourceId": ")" U1 R"("})",
       R"([{"inverseOntologyProperty":{"a":[1]},"ontologyProperty":7,"resourceId":")" U1
       R"(","resourceXresourceId":null}])",
       id, nullptr},
      {R"([{"resourceId": ")" U1 R"(", "resourceXresourceId": "r"}])",
       R"([{"resourceId":")" U1 R"(","resourceXresourceId":"r"}])", id, nullptr},
      // Members of an object without a usable id are not a reference.
      {R"({"ontologyProperty": "p"})", nullptr, nullptr, "Resource instance object must have 'resourceId' field"},
      {R"([{"resourceId": ")" U1 R"("}])", ref, id, nullptr},
      {R"(["a", "b"])", nullptr, nullptr,
       "Resource instance array must have at most one element (use resource-instance-list for multiple)"},
      {R"("abc")", nullptr, nullptr, "Resource instance must be a UUID, got 'abc'"},
      {R"({"id": ")" U1 R"("})", nullptr, nullptr, "Resource instance object must have 'resourceId' field"},
      {R"({"resourceId": "abc"})", nullptr, nullptr, "Resource instance resourceId must be a UUID, got 'abc'"},
      {"true", nullptr, nullptr, R"(Expected resource instance UUID, object, or array, got "boolean")"},
      {"[5]", nullptr, nullptr, R"(Expected resource instance UUID, object, or array, got "number")"},
  };
  // Wrong kinds are reported for the innermost value: [5] names "number", because the array around
  // it is unwrapped first.
  for (const Case& c : cases) expect_result(resources::coerce_resource_instance(parse(c.input)), c);
}

// Depth alone must not be an error: the result has to equal that of the bare id.
TEST(CoerceResourceInstance, NestedSingleElementArraysUnwrap) {
  using brintel::json::Array;
  using brintel::json::Value;
  Value v(U1);
  // Each pass moves the current value into a new one-element array and assigns that back, so the
  // id ends up 100 arrays deep.
  for (int i = 0; i < 100; ++i) v = Value(Array{std::move(v)});
  expect_result(resources::coerce_resource_instance(v),
                {"", R"([{"resourceId":")" U1 R"("}])", R"(")" U1 R"(")", nullptr});
}

// Runs the rules that the three list coercers share through one loop, so that they cannot drift
// apart.
TEST(CoerceLists, EmptyAndWrongKinds) {
  struct ListCoercer {
    const char* what;
    // Default arguments are not part of a function pointer's type, so calls through this member
    // have to pass the config explicitly, here as nullptr.
    brintel::type_coercion::CoercionResult (*fn)(const brintel::json::Value&, const brintel::json::Value*);
  };
  const ListCoercer coercers[] = {
      {"concept list", rdm::coerce_concept_list},
      {"domain value list", domain::coerce_domain_value_list},
      {"resource instance list", resources::coerce_resource_instance_list},
  };
  for (const auto& l : coercers) {
    SCOPED_TRACE(l.what);
    // The list's name is the one part of the message that differs, as in: Expected concept list
    // (array), got "string".
    const std::string expected_kind = std::string("Expected ") + l.what + " (array), got ";
    // Null and the empty list stay distinct: null gives null, [] gives [].
    expect_result(l.fn(parse("null"), nullptr), {"", "null", nullptr, nullptr});
    expect_result(l.fn(parse("[]"), nullptr), {"", "[]", nullptr, nullptr});
    // Blank elements are dropped without an error, and a list left with nothing is [] and not
    // null.
    expect_result(l.fn(parse("[null]"), nullptr), {"", "[]", nullptr, nullptr});
    expect_result(l.fn(parse(R"([null, ""])"), nullptr), {"", "[]", nullptr, nullptr});
    // A lone valid UUID is not wrapped into a list. The joined error string is a temporary that
    // lives until the full expression ends, so its c_str() stays valid during the call.
    expect_result(l.fn(parse(R"(")" U1 R"(")"), nullptr),
                  {"", nullptr, nullptr, (expected_kind + "\"string\"").c_str()});
    expect_result(l.fn(parse(R"("")"), nullptr), {"", nullptr, nullptr, (expected_kind + "\"string\"").c_str()});
    expect_result(l.fn(parse("{}"), nullptr), {"", nullptr, nullptr, (expected_kind + "\"object\"").c_str()});
  }
}

// Elements are coerced one by one and the failures gathered into a single message under their
// positions in the input. One bad element refuses the whole list: with U1 first and three bad
// elements after it, [1], [2] and [3] are reported and U1 is not kept.
TEST(CoerceConceptList, Table) {
  const Case cases[] = {
      {R"([")" U1 R"(", null, ")" U2 R"("])", R"([")" U1 R"(",")" U2 R"("])", nullptr, nullptr},
      {R"([{"id": ")" U1 R"("}])", R"([")" U1 R"("])", R"([{"id":")" U1 R"("}])", nullptr},
      {R"([")" U1 R"(", "x", 5, {"id": 1}])", nullptr, nullptr,
       R"(Concept list errors: [1]: Concept value must be a UUID, got 'x', )"
       R"([2]: Expected concept value UUID or object, got "number", [3]: Concept value object must have 'id' field)"},
  };
  for (const Case& c : cases) expect_result(rdm::coerce_concept_list(parse(c.input)), c);
}

// The config reaches the elements, so labels resolve inside lists too. Duplicates stay: "Red" and
// U1 name the same option and give U1 twice, while the trailing empty text is dropped.
TEST(CoerceDomainValueList, Table) {
  const auto config = parse(R"({"options": [{"id": ")" U1 R"(", "text": "Red"}]})");
  const std::string red = R"({"id":")" U1 R"(","text":"Red"})";
  const std::string both = "[" + red + "," + red + "]";
  const Case cases[] = {
      {R"(["Red", ")" U1 R"(", ""])", R"([")" U1 R"(",")" U1 R"("])", both.c_str(), nullptr},
      {R"(["Red", "Blue", true])", nullptr, nullptr,
       R"(Domain value list errors: [1]: Domain value label 'Blue' not found in options, )"
       R"([2]: Expected domain value UUID or object, got "boolean")"},
  };
  for (const Case& c : cases) expect_result(domain::coerce_domain_value_list(parse(c.input), &config), c);
}

// Ids and reference objects may be mixed; the tile holds references and the display their ids.
// Unlike the single coercer, this one does not unwrap nested arrays, so [U1] as an element is
// refused as "array".
TEST(CoerceResourceInstanceList, Table) {
  const Case cases[] = {
      {R"([null, "", ")" U1 R"("])", R"([{"resourceId":")" U1 R"("}])", R"([")" U1 R"("])", nullptr},
      {R"([{"resourceId": ")" U1 R"(", "x": 1}, ")" U2 R"("])",
       R"([{"resourceId":")" U1 R"(","x":1},{"resourceId":")" U2 R"("}])", R"([")" U1 R"(",")" U2 R"("])", nullptr},
      {R"([{"resourceId": ")" U1 R"(", "ontologyProperty": "p", "inverseOntologyProperty": "q", )"
       R"("resourceXresourceId": "x", "resourceName": "n"}, ")" U2 R"("])",
       R"([{"inverseOntologyProperty":"q","ontologyProperty":"p","resourceId":")" U1 R"(","resourceName":"n",)"
       R"("resourceXresourceId":"x"},{"resourceId":")" U2 R"("}])",
       R"([")" U1 R"(",")" U2 R"("])", nullptr},
      {R"([")" U1 R"(", 5, "abc"])", nullptr, nullptr,
       R"(Resource instance list errors: [1]: expected UUID or object, got "number", [2]: invalid UUID 'abc')"},
      {R"([{"id": 1}, {"resourceId": "abc"}, [")" U1 R"("]])", nullptr, nullptr,
       R"(Resource instance list errors: [0]: object missing 'resourceId' field, )"
       R"([1]: invalid resourceId UUID 'abc', [2]: expected UUID or object, got "array")"},
  };
  for (const Case& c : cases) expect_result(resources::coerce_resource_instance_list(parse(c.input)), c);
}
