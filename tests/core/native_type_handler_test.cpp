// Handlers registered through the C record, with fake C functions: which
// records are refused, what counts in a function's result (an error text
// before any output, output that does not read as JSON never a value), that
// each result is released once, and what a marker resolver is handed.

#include "registry/native_type_handler.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "rdm/concept_callbacks.hpp"
#include "rdm/rdm_cache.hpp"

namespace ext = brintel::extension_type_registry;
namespace json = brintel::json;
using brintel::rdm_cache::RdmCache;

namespace {

// The C result structs hold non-const pointers, so the const is cast away. Nothing in these fakes
// writes through the pointer, and a null text stays null, which is how a script leaves an output
// out.
uint8_t* out(const char* text) { return reinterpret_cast<uint8_t*>(const_cast<char*>(text)); }
// A null text gets length 0, so it reaches the caller as a null pointer with no bytes. That is why
// the "no tile data" case reports its parse error at column 0.
size_t len(const char* text) { return text ? std::strlen(text) : 0; }
std::string text_of(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// What the fake functions give next, and what they were handed.
struct Script {
  // Serves as the tile data when the fake coerces and as the resolved value when it resolves
  // markers.
  const char* json = nullptr;
  const char* display = nullptr;
  const char* error = nullptr;
  bool modified = false;
  const char* look_up = nullptr;  // the resolver looks this label up in collection "C" and gives the concept
  // Shared by the three fake release functions. Since it only grows until the script is reset, a
  // test can compare it with the number of calls made so far.
  int released = 0;
  std::string second;  // the second text the last call was handed
  // Kept only for its address, which shows which cache the resolver was called against.
  void* context = nullptr;
  std::string found;  // what the label lookup gave
};
// The fakes are plain C functions with nowhere to keep state of their own, so they read and write
// this global. A test that calls them must assign a fresh Script first, or the counts and texts of
// an earlier case leak in.
Script script;

// Ignores the value and records only the configuration. The result points at the script's own
// texts, so it owns no memory.
CoerceResult fake_coerce(const uint8_t*, size_t, const uint8_t* config, size_t config_len) {
  script.second = text_of(config, config_len);
  return {out(script.json),    len(script.json),  out(script.display),
          len(script.display), out(script.error), len(script.error)};
}
// Counts and frees nothing, because the texts in the result are string literals.
void fake_free(CoerceResult) { ++script.released; }

RenderDisplayResult fake_render(const uint8_t*, size_t, const uint8_t* language, size_t language_len) {
  script.second = text_of(language, language_len);
  return {out(script.display), len(script.display), out(script.error), len(script.error)};
}
void fake_free_display(RenderDisplayResult) { ++script.released; }

// The lookup functions arrive as arguments together with an opaque context that must be passed
// back to them. Only the label lookup is exercised here, and only when the script asks for it.
ResolveMarkersResult fake_resolve(const uint8_t*, size_t, const uint8_t* second, size_t second_len, HasCollectionFn,
                                  LookupConceptFn, LookupConceptFn by_label, ReleaseConceptJsonFn release,
                                  void* context) {
  script.second = text_of(second, second_len);
  script.context = context;
  if (script.look_up) {
    uint8_t* found = nullptr;
    size_t found_len = 0;
    // The lookup reports success by its return value and writes the text and its length through
    // the last two arguments. The literal 1 is the length of "C".
    if (by_label(context, out("C"), 1, out(script.look_up), len(script.look_up), &found, &found_len)) {
      // Copy the text before handing the buffer to release, as it must not be read afterwards.
      script.found = text_of(found, found_len);
      release(found, found_len);
    }
  }
  return {out(script.json), len(script.json), script.modified, out(script.error), len(script.error)};
}
void fake_free_resolve(ResolveMarkersResult) { ++script.released; }

const ext::NativeFunctions kAll{fake_coerce,       fake_free,    fake_render,
                                fake_free_display, fake_resolve, fake_free_resolve};

const RdmCache& stone_cache() {
  // A function-local static is built once and keeps one address for the whole run, which lets
  // MarkerResolution compare it with the context the resolver saw.
  static const RdmCache cache = [] {
    RdmCache c;
    EXPECT_TRUE(c.add_collection_from_json("C", R"([{"id":"k1","prefLabel":{"en":"Stone"}}])"));
    return c;
  }();
  return cache;
}
// The deleter does nothing because the static in stone_cache owns the object. A normal deleter
// would destroy it when the last pointer went away.
std::shared_ptr<const RdmCache> global_cache() {
  return std::shared_ptr<const RdmCache>(&stone_cache(), [](auto*) {});
}

// The handler gets the function global_cache, not a cache, as its source for the global one.
ext::NativeTypeHandler handler() {
  return ext::NativeTypeHandler(kAll, brintel::rdm_cache::concept_callbacks(), global_cache);
}

// The overloads of shown flatten a value or an error into one string, so a table row needs a
// single expected text for either outcome.
std::string shown(const std::expected<json::Value, ext::ExtensionError>& r) {
  return r ? json::to_string(*r) : "error: " + r.error().message;
}
std::string shown(const std::expected<ext::CoercedTexts, std::string>& r) {
  return r ? r->tile_data + " | " + r->display_value : "error: " + r.error();
}
std::string shown(const std::expected<std::string, std::string>& r) { return r ? *r : "error: " + r.error(); }
// An absent text becomes "none", which keeps it distinct from an empty one.
std::string shown(const std::expected<std::optional<std::string>, ext::ExtensionError>& r) {
  return r ? r->value_or("none") : "error: " + r.error().message;
}

TEST(NativeTypeHandler, RecordChecks) {
  struct Case {
    const char* name;
    const char* type_name;
    size_t name_len;
    ext::NativeFunctions f;
    const char* expected;  // the registration line, or the refusal
  };
  // The four members not listed are null, so this is the smallest record that is accepted.
  const ext::NativeFunctions bare{fake_coerce, fake_free};
  const Case cases[] = {
      {"coerce only", "x", 1, bare, "Registered type handler for: x"},
      {"every function", "x", 1, kAll, "Registered type handler for: x (with display renderer, marker resolver)"},
      {"renderer",
       "x",
       1,
       {fake_coerce, fake_free, fake_render, fake_free_display},
       "Registered type handler for: x (with display renderer)"},
      {"resolver",
       "x",
       1,
       {fake_coerce, fake_free, nullptr, nullptr, fake_resolve, fake_free_resolve},
       "Registered type handler for: x (with marker resolver)"},
      {"length without name", nullptr, 3, bare, "Type handler capsule has a name length but no name"},
      {"no name", "", 0, bare, "Type handler capsule has no datatype name"},
      {"name not UTF-8", "a\xff", 2, bare, "Type handler datatype name 'a\xff' is not valid UTF-8"},
      {"no release", "x", 1, {fake_coerce}, "Type handler for 'x' lacks its coerce or release function"},
      {"renderer alone",
       "x",
       1,
       {fake_coerce, fake_free, fake_render},
       "Type handler for 'x' gives render_display_fn without free_display_fn"},
      {"renderer's release alone",
       "x",
       1,
       {fake_coerce, fake_free, nullptr, fake_free_display},
       "Type handler for 'x' gives free_display_fn without render_display_fn"},
      {"resolver alone",
       "x",
       1,
       {fake_coerce, fake_free, nullptr, nullptr, fake_resolve},
       "Type handler for 'x' gives resolve_markers_fn without free_resolve_markers_fn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TypeHandlerInfo info{reinterpret_cast<const uint8_t*>(c.type_name),
                               c.name_len,
                               c.f.coerce_fn,
                               c.f.free_fn,
                               c.f.render_display_fn,
                               c.f.free_display_fn,
                               c.f.resolve_markers_fn,
                               c.f.free_resolve_markers_fn,
                               nullptr};
    auto record = ext::check_native_record(info);
    // Both outcomes are compared as text, so a record that is wrongly accepted fails with its
    // registration line in the message.
    EXPECT_EQ(record ? ext::registration_line(*record) : record.error(), c.expected);
  }
}

// Each way of coercing reads what it needs of one result: the direct call
// both texts, the extension pass the tile data only, the handler interface
// both values.
TEST(NativeTypeHandler, CoercionOutputs) {
  // The last three members are the expected outcomes of the three ways of coercing. They differ
  // only in the last row: display "two" is not JSON, yet the tile data pass still gives "2"
  // because it does not parse the display text.
  struct Case {
    const char* name;
    const char* json;
    const char* display;
    const char* error;
    const char* texts;
    const char* tile_data;
    const char* coerced;
  };
  const Case cases[] = {
      {"both read", "[1]", "\"one\"", nullptr, "[1] | \"one\"", "[1]", "[1] / \"one\""},
      {"error text first", "[1]", "\"one\"", "refused", "error: refused", "error: refused", "error: refused"},
      {"tile data not JSON", "[1", "1", nullptr,
       "error: Failed to parse tile_data: EOF while parsing a list at line 1 column 2",
       "error: Failed to parse tile_data: EOF while parsing a list at line 1 column 2",
       "error: Failed to parse tile_data: EOF while parsing a list at line 1 column 2"},
      {"no tile data", nullptr, "1", nullptr,
       "error: Failed to parse tile_data: EOF while parsing a value at line 1 column 0",
       "error: Failed to parse tile_data: EOF while parsing a value at line 1 column 0",
       "error: Failed to parse tile_data: EOF while parsing a value at line 1 column 0"},
      {"display not JSON", "2", "two", nullptr,
       "error: Failed to parse display_value: expected ident at line 1 column 2", "2",
       "error: Failed to parse display_value: expected ident at line 1 column 2"},
  };
  const ext::NativeTypeHandler h = handler();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with a release count of zero, which the check at the end of the loop relies
    // on.
    script = Script{};
    script.json = c.json;
    script.display = c.display;
    script.error = c.error;
    EXPECT_EQ(shown(ext::coerce_texts(kAll, "v", "{\"k\":1}")), c.texts);
    EXPECT_EQ(script.second, "{\"k\":1}");
    EXPECT_EQ(shown(h.coerce_tile_data(json::Value(1), "null")), c.tile_data);
    EXPECT_EQ(script.second, "null");
    auto r = h.coerce(json::Value(1), std::nullopt);
    EXPECT_EQ(r ? json::to_string(r->stored()) + " / " + json::to_string(r->display()) : "error: " + r.error().message,
              c.coerced);
    // Three calls were made, so three releases are due, also in the rows where the result is an
    // error text or does not parse.
    EXPECT_EQ(script.released, 3);
  }
}

// A node's markers are resolved against the cache the pass gives, with the
// node's configuration; a value's, against the global cache with its
// language, where an error text counts before a resolved value.
TEST(NativeTypeHandler, MarkerResolution) {
  struct Case {
    const char* name;
    const char* json;
    bool modified;
    const char* error;
    const char* node;   // resolve_node_markers: "resolved" value or its error, "; error: " the error text
    const char* value;  // resolve_markers
  };
  const Case cases[] = {
      {"unchanged", "[2]", false, nullptr, "", "1"},
      {"resolved", "[2]", true, nullptr, "[2]", "[2]"},
      {"resolved does not read", "[2", true, nullptr,
       "Failed to parse resolved: EOF while parsing a list at line 1 column 2",
       "error: Failed to parse resolved: EOF while parsing a list at line 1 column 2"},
      {"resolved and an error", "[2]", true, "no marker", "[2]; error: no marker", "error: no marker"},
      {"an error only", nullptr, true, "no marker", "; error: no marker", "error: no marker"},
  };
  const ext::NativeTypeHandler h = handler();
  // Left empty because only its address matters here.
  const RdmCache node_cache;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script = Script{};
    script.json = c.json;
    script.error = c.error;
    script.modified = c.modified;
    ext::MarkerResolution r = h.resolve_node_markers(json::Value(1), "{\"c\":1}", node_cache);
    std::string node;
    // Two layers are unpacked: the outer one is empty when nothing was modified, and the inner one
    // holds either the parsed value or the parse error.
    if (r.resolved) node = *r.resolved ? json::to_string(**r.resolved) : r.resolved->error().message;
    // Checked separately from the value, since a node can carry both: "[2]" with the error "no
    // marker" reads "[2]; error: no marker", while resolve_markers gives only the error.
    if (r.error) node += "; error: " + r.error->message;
    EXPECT_EQ(node, c.node);
    EXPECT_EQ(script.second, "{\"c\":1}");
    EXPECT_EQ(script.context, &node_cache);
    EXPECT_EQ(shown(h.resolve_markers(json::Value(1), "cy")), c.value);
    EXPECT_EQ(script.second, "cy");
    EXPECT_EQ(script.context, &stone_cache());
    EXPECT_EQ(script.released, 2);
  }
}

// The lookups a resolver is handed find concepts in the cache of the call.
TEST(NativeTypeHandler, ResolverLooksConceptsUp) {
  const ext::NativeTypeHandler h = handler();
  // Must be const so that its address has the same type as that of stone_cache; the tuples in the
  // list below need one common type.
  const RdmCache empty;
  for (const auto& [label, cache, expected] :
       {std::tuple{"Stone", &stone_cache(),
                   std::string(R"({"alt_labels":{},"id":"k1","narrower":[],"pref_label":{"en":{"id":)")},
        std::tuple{"Glass", &stone_cache(), std::string()}, std::tuple{"Stone", &empty, std::string()},
        std::tuple{"\xff", &stone_cache(), std::string()}}) {
    SCOPED_TRACE(label);
    script = Script{};
    script.look_up = label;
    // The returned resolution is dropped because the script sets no output. What counts is the
    // text the fake stored in script.found.
    static_cast<void>(h.resolve_node_markers(json::Value(1), "null", *cache));
    // An empty expectation needs its own branch: the prefix comparison below would cut the found
    // text to zero characters and pass whatever was found.
    if (expected.empty()) {
      EXPECT_EQ(script.found, "");
    } else {
      // Compares only the start of the concept's JSON, up to the id of its English label, and
      // leaves that id and the rest open.
      EXPECT_EQ(script.found.substr(0, expected.size()), expected);
    }
  }
}

// The script is not reset between the steps, so each one changes only what it needs and the
// releases add up.
TEST(NativeTypeHandler, DisplayText) {
  script = Script{};
  script.display = "Stone";
  // "Stone" without quotes is not JSON, yet it comes back unchanged: display text is passed
  // through, not parsed.
  EXPECT_EQ(shown(ext::render_display_text(kAll, "1", "en")), "Stone");
  script.error = "no display";
  // The display text is still "Stone" here, so this shows that the error text wins over an output.
  EXPECT_EQ(shown(ext::render_display_text(kAll, "1", "en")), "error: no display");
  script.display = nullptr;
  script.error = nullptr;
  EXPECT_EQ(shown(ext::render_display_text(kAll, "1", "en")), "");
  // With neither text nor error, the direct call above gives an empty string, but the handler
  // reports that there is no display.
  EXPECT_EQ(shown(handler().render_display(json::Value(1), "de")), "none");
  EXPECT_EQ(script.second, "de");
  // Three direct calls and one through the handler, each released once, including the one that
  // gave an error.
  EXPECT_EQ(script.released, 4);
}

}  // namespace
