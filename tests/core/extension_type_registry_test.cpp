
/*
 * Checks how a display request reaches the handler registered under a datatype name, first on a
 * registry local to the test, then through the process-wide functions. The fake handlers answer
 * with their prefix and the language, so the returned text tells which handler ran, and show()
 * flattens the nested answer so that one string comparison covers text, none and error. Later
 * tests register handlers from inside a render call and while other threads render. Process-wide
 * registrations outlast the test that makes them, so each of those tests uses datatype names of
 * its own.
 */
#include "registry/extension_type_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "brintel_extension.h"  // the C records must also compile as C++
#include "registry/registry.hpp"
#include "type_coercion/result.hpp"

namespace ext = brintel::extension_type_registry;
namespace reg = brintel::registry;
namespace json = brintel::json;

namespace {

using Answer = std::expected<std::optional<std::string>, ext::ExtensionError>;

// The answer as one text: "none", "text:<t>" or "error:<message>".
std::string show(const Answer& a) {
  // The error has to be ruled out first, since dereferencing a std::expected that holds an error
  // is undefined. After that, one dereference gives the optional and two give the text.
  if (!a) return "error:" + a.error().message;
  return *a ? "text:" + **a : "none";
}

// Renders "<prefix>:<language>", or fails with `error` when it is set.
class FakeHandler : public ext::ExtensionTypeHandler {
 public:
  FakeHandler(bool can_render, std::string prefix, std::string error = "")
      : can_render_(can_render), prefix_(std::move(prefix)), error_(std::move(error)) {}

  ext::HandlerCapabilities capabilities() const override { return {false, can_render_, false}; }
  std::expected<brintel::type_coercion::CoercionResult, ext::ExtensionError> coerce(
      const json::Value&, const std::optional<json::Value>&) const override {
    return std::unexpected(ext::ExtensionError{"not supported"});
  }
  std::expected<std::optional<std::string>, ext::ExtensionError> render_display(
      const json::Value& tile_data, const std::string& language) const override {
    // Counted before any return, so a call that ends in an error or in none counts too. The
    // counter is mutable because this method is const, and atomic because several threads may
    // render through one handler.
    ++render_calls;
    if (!error_.empty()) return std::unexpected(ext::ExtensionError{error_});
    // A none that comes from the handler itself, as opposed to one the registry gives without
    // calling it.
    if (tile_data.is_null()) return std::nullopt;
    return prefix_ + ":" + language;
  }
  std::expected<json::Value, ext::ExtensionError> resolve_markers(const json::Value& tile_data,
                                                                  const std::string&) const override {
    return tile_data;
  }
  std::string description() const override { return "fake"; }

  mutable std::atomic<int> render_calls{0};

 private:
  bool can_render_;
  std::string prefix_;
  std::string error_;
};

TEST(ExtensionTypeRegistry, RenderDisplay) {
  ext::ExtensionTypeRegistry r;
  // A datatype without a handler is answered with none, not with an error.
  EXPECT_EQ(show(r.render_display("x", json::Value("v"), "en")), "none");

  auto mute = std::make_shared<FakeHandler>(false, "mute");
  r.register_("mute", mute);
  EXPECT_EQ(show(r.render_display("mute", json::Value("v"), "en")), "none");
  // Had the handler been called, it would have answered "mute:en"; the zero count confirms that
  // the registry read the capability and left the handler alone.
  EXPECT_EQ(mute->render_calls, 0);

  r.register_("t", std::make_shared<FakeHandler>(true, "first"));
  EXPECT_EQ(show(r.render_display("t", json::Value("v"), "fr")), "text:first:fr");
  EXPECT_EQ(show(r.render_display("t", json::Value(), "fr")), "none");
  // Datatype names are matched by case: "T" does not find the handler registered as "t".
  EXPECT_EQ(show(r.render_display("T", json::Value("v"), "fr")), "none");

  auto second = std::make_shared<FakeHandler>(true, "second");
  r.register_("t", second);
  EXPECT_EQ(show(r.render_display("t", json::Value("v"), "en")), "text:second:en");
  // Registering "t" again replaced its entry, so the two left are "mute" and "t".
  EXPECT_EQ(r.handlers.size(), 2u);

  r.register_("bad", std::make_shared<FakeHandler>(true, "", "handler says no"));
  EXPECT_EQ(show(r.render_display("bad", json::Value("v"), "en")), "error:handler says no");
}

TEST(ExtensionTypeRegistry, ProcessWideRegistry) {
  EXPECT_EQ(show(reg::render_extension_display("test-ext-none", json::Value(1), "en")), "none");

  // Kept in a local pointer so that the use count can be read at the end: once the registry lets
  // go, this pointer is the sole owner and the count is 1.
  auto first = std::make_shared<FakeHandler>(true, "one");
  reg::register_extension_type_handler("test-ext", first);
  EXPECT_EQ(show(reg::render_extension_display("test-ext", json::Value(1), "en")), "text:one:en");

  reg::register_extension_type_handler("test-ext", std::make_shared<FakeHandler>(true, "two"));
  EXPECT_EQ(show(reg::render_extension_display("test-ext", json::Value(1), "de")), "text:two:de");
  // The registry released the replaced handler.
  EXPECT_EQ(first.use_count(), 1);
}

}  // namespace

namespace {

// While rendering, reads another datatype through the process-wide registry
// and registers a handler: neither may wait for a lock held for this call.
class ReentrantHandler : public FakeHandler {
 public:
  ReentrantHandler() : FakeHandler(true, "outer") {}
  std::expected<std::optional<std::string>, ext::ExtensionError> render_display(
      const json::Value& tile_data, const std::string& language) const override {
    auto inner = reg::render_extension_display("test-reentrant-inner", tile_data, language);
    reg::register_extension_type_handler("test-reentrant-late", std::make_shared<FakeHandler>(true, "late"));
    // Covers both ways of missing the inner handler, an error and a none; either one turns into an
    // error that the test's text comparison shows.
    if (!inner || !*inner) return std::unexpected(ext::ExtensionError{"inner handler not reached"});
    return "outer(" + **inner + ")";
  }
};

// A lock held across the handler's call would show up here as a hang, not as a failed comparison.
TEST(ExtensionTypeRegistry, HandlerMayUseTheRegistryWhileCalled) {
  reg::register_extension_type_handler("test-reentrant-inner", std::make_shared<FakeHandler>(true, "inner"));
  reg::register_extension_type_handler("test-reentrant", std::make_shared<ReentrantHandler>());
  EXPECT_EQ(show(reg::render_extension_display("test-reentrant", json::Value(1), "cy")), "text:outer(inner:cy)");
  // The registration made in the middle of the outer call has taken effect by the time that call
  // is over.
  EXPECT_EQ(show(reg::render_extension_display("test-reentrant-late", json::Value(1), "cy")), "text:late:cy");
}

// Replaces itself in the registry while rendering: it must stay alive until
// its own call returns.
class SelfReplacingHandler : public FakeHandler {
 public:
  SelfReplacingHandler() : FakeHandler(true, "old") {}
  std::expected<std::optional<std::string>, ext::ExtensionError> render_display(
      const json::Value& tile_data, const std::string& language) const override {
    reg::register_extension_type_handler("test-self-replacing", std::make_shared<FakeHandler>(true, "new"));
    // Reads the members of this object after the registry has dropped its entry for it, so the
    // call works only if the caller still holds a reference.
    return FakeHandler::render_display(tile_data, language);
  }
};

TEST(ExtensionTypeRegistry, ReplacedHandlerFinishesItsCall) {
  // No local pointer is kept here; one would keep the handler alive and hide a registry that fails
  // to hold it during the call.
  reg::register_extension_type_handler("test-self-replacing", std::make_shared<SelfReplacingHandler>());
  // The call that makes the replacement still answers "old"; the next lookup finds "new".
  EXPECT_EQ(show(reg::render_extension_display("test-self-replacing", json::Value(1), "en")), "text:old:en");
  EXPECT_EQ(show(reg::render_extension_display("test-self-replacing", json::Value(1), "en")), "text:new:en");
}

TEST(ExtensionTypeRegistry, RenderingWhileRegistering) {
  // Registered before the readers start, because a lookup that found nothing would give "none" and
  // be counted as wrong.
  reg::register_extension_type_handler("test-concurrent", std::make_shared<FakeHandler>(true, "v"));
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        auto a = reg::render_extension_display("test-concurrent", json::Value(1), "en");
        // The old and the new handler give the same text, so a reader may meet either one; any
        // other answer means that a lookup missed the entry during a replacement.
        if (show(a) != "text:v:en") ++wrong;
      }
    });
  for (int i = 0; i < 200; ++i) {
    reg::register_extension_type_handler("test-concurrent", std::make_shared<FakeHandler>(true, "v"));
    // The remainder cycles through 0 to 6, so the first seven rounds add names to the table and
    // the later ones replace them: readers run against both a growing table and a changing one.
    reg::register_extension_type_handler("test-concurrent-other-" + std::to_string(i % 7),
                                         std::make_shared<FakeHandler>(true, "o"));
  }
  stop = true;
  // The readers use stop and wrong by reference, so they must end before the count is checked and
  // these locals go away.
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
