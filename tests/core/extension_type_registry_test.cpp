
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "registry/extension_type_registry.hpp"
#include "registry/registry.hpp"
#include "type_coercion/result.hpp"

namespace ext = brintel::extension_type_registry;
namespace reg = brintel::registry;
namespace json = brintel::json;

namespace {

using Answer = std::expected<std::optional<std::string>, ext::ExtensionError>;

// The answer as one text: "none", "text:<t>" or "error:<message>".
std::string show(const Answer& a) {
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
    ++render_calls;
    if (!error_.empty()) return std::unexpected(ext::ExtensionError{error_});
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
  EXPECT_EQ(show(r.render_display("x", json::Value("v"), "en")), "none");

  auto mute = std::make_shared<FakeHandler>(false, "mute");
  r.register_("mute", mute);
  EXPECT_EQ(show(r.render_display("mute", json::Value("v"), "en")), "none");
  EXPECT_EQ(mute->render_calls, 0);

  r.register_("t", std::make_shared<FakeHandler>(true, "first"));
  EXPECT_EQ(show(r.render_display("t", json::Value("v"), "fr")), "text:first:fr");
  EXPECT_EQ(show(r.render_display("t", json::Value(), "fr")), "none");
  EXPECT_EQ(show(r.render_display("T", json::Value("v"), "fr")), "none");

  auto second = std::make_shared<FakeHandler>(true, "second");
  r.register_("t", second);
  EXPECT_EQ(show(r.render_display("t", json::Value("v"), "en")), "text:second:en");
  EXPECT_EQ(r.handlers.size(), 2u);

  r.register_("bad", std::make_shared<FakeHandler>(true, "", "handler says no"));
  EXPECT_EQ(show(r.render_display("bad", json::Value("v"), "en")), "error:handler says no");
}

TEST(ExtensionTypeRegistry, ProcessWideRegistry) {
  EXPECT_EQ(show(reg::render_extension_display("test-ext-none", json::Value(1), "en")), "none");

  auto first = std::make_shared<FakeHandler>(true, "one");
  reg::register_extension_type_handler("test-ext", first);
  EXPECT_EQ(show(reg::render_extension_display("test-ext", json::Value(1), "en")), "text:one:en");

  reg::register_extension_type_handler("test-ext", std::make_shared<FakeHandler>(true, "two"));
  EXPECT_EQ(show(reg::render_extension_display("test-ext", json::Value(1), "de")), "text:two:de");
  // The registry released the replaced handler.
  EXPECT_EQ(first.use_count(), 1);
}

}  // namespace


