// The built-in widgets, and the choice of a default widget for a datatype when
// the mutator binds a new node to a card.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "graph_mutator/errors.hpp"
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

// A copy of the widget's default configuration.
json::Value widget_default_config(const Widget& widget);

// The 21 built-in widgets by name. Built once, on first use (threads arriving
// together wait for it), and only read afterwards.
const util::TextMap<Widget>& builtin_widgets();

// The widget for a node of `datatype`: a mapping registered at run time wins
// (its name found among the registered widgets, else among the built-in
// ones, else WidgetNotFound with the name); without one, the default widget
// of its built-in datatype (datatypes::Datatype::default_widget), and
// NoWidgetForDatatype for a datatype without one, "semantic" included. Names
// and datatypes compare exactly.
[[nodiscard]] std::expected<Widget, MutationError> get_default_widget_for_datatype(std::string_view datatype);

}  // namespace brintel::graph_mutator
