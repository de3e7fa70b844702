// The built-in widgets, and the choice of a default widget for a datatype when
// the mutator binds a new node to a card.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "graph_mutator/errors.hpp"
#include "json/compact_value.hpp"
#include "json/value.hpp"
#include "registry/registry.hpp"
#include "util/text_map.hpp"

namespace brintel::graph_mutator {

// A widget: id, name, datatype and default configuration; the same record as
// a widget registered at run time. `Widget::new_` reads the configuration
// text, and text that is not JSON gives an empty object.
using Widget = registry::RegisteredWidget;

// The id of the built-in "text-widget", the plain text input; also the widget
// an "add_widget" instruction binds when it names none.
inline constexpr const char* kTextWidgetId = "10000000-0000-0000-0000-000000000001";

// The 21 built-in widgets by name. Built once, on first use (threads arriving
// together wait for it), and only read afterwards.
const util::TextMap<Widget>& builtin_widgets();

// The widget for a node of `datatype`: a mapping registered at run time wins
// (its name found among the registered widgets, else among the built-in
// ones, else WidgetNotFound with the name); without one, the default widget
// of its built-in datatype (datatypes::Datatype::default_widget), and
// NoWidgetForDatatype for a datatype without one, "semantic" included. Names
// and datatypes compare exactly. The whole widget, for callers of the core;
// the mutations take only what a binding needs (default_widget_for_datatype
// below), so only the tests call this.
[[nodiscard]] std::expected<Widget, MutationError> get_default_widget_for_datatype(std::string_view datatype);

// What a new node's card binding takes of that widget: its id and its
// default configuration as compact text. A built-in widget's are made once
// and shared; only a registered widget is copied out of the registry.
struct WidgetDefaults {
  std::string_view id;
  const json::CompactValue* config = nullptr;
};
class DefaultWidget {
 public:
  explicit DefaultWidget(WidgetDefaults shared) : defaults_(shared) {}
  explicit DefaultWidget(Widget registered);
  DefaultWidget(const DefaultWidget&) = delete;
  DefaultWidget& operator=(const DefaultWidget&) = delete;
  DefaultWidget(DefaultWidget&&) noexcept;
  DefaultWidget& operator=(DefaultWidget&&) = delete;

  std::string_view id() const { return defaults_.id; }
  const json::CompactValue& config() const { return *defaults_.config; }

 private:
  // A registered widget's own copies, which `defaults_` then views.
  std::string own_id_;
  json::CompactValue own_config_;
  WidgetDefaults defaults_;
};
// The widget get_default_widget_for_datatype chooses, with the same errors.
[[nodiscard]] std::expected<DefaultWidget, MutationError> default_widget_for_datatype(std::string_view datatype);

// A widget's configuration, an object, with `label` as its "label" member:
// the text CompactValue::insert_or_assign gives, put together from the parts
// of the configuration's text around that member's value.
json::CompactValue labelled_config(const json::CompactValue& config, std::string_view label);

}  // namespace brintel::graph_mutator
