/*
 * Holds the built-in widgets, picks the default widget for a datatype and writes labels into
 * widget configurations. kRows is the source: builtin_widgets() turns it into full records, and
 * builtin_defaults() derives ids and compact texts from those, each once per process. Both public
 * choosers share choose_widget and differ in what they return, a whole widget the caller owns or a
 * DefaultWidget that borrows a built-in one's data. labelled_config stands apart from the tables
 * and keeps a small cache per thread, so it needs no lock.
 */
#include "graph_mutator/widgets.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "datatypes/datatypes.hpp"
#include "util/spare_block.hpp"

namespace brintel::graph_mutator {

namespace {

using datatypes::Builtin;

// Plain pointers and an enum keep the table constexpr. The configuration is read when
// builtin_widgets() first runs, and a slip in its JSON gives an empty object there, not an error.
struct Row {
  const char* name;
  const char* id;
  Builtin datatype;
  const char* config;  // JSON text
};

// Change the 21 together with the rows: one row too many does not compile, but one too few leaves
// a row of null pointers for builtin_widgets() to read. Names must be unique, since a later row
// would replace an earlier one. Several widgets may share a datatype, as text-widget and
// rich-text-widget do, so a row's datatype does not make it the default.
constexpr std::array<Row, 21> kRows{{
    {"text-widget", kTextWidgetId, Builtin::String,
     R"({"placeholder": "Enter text", "width": "100%", "maxLength": null})"},
    {"concept-select-widget", "10000000-0000-0000-0000-000000000002", Builtin::Concept,
     R"({"placeholder": "Select an option", "options": []})"},
    {"resource-instance-multiselect-widget", "ff3c400a-76ec-11e7-a793-784f435179ea", Builtin::ResourceInstanceList,
     R"({"placeholder": "Select an option", "options": []})"},
    {"concept-multiselect-widget", "10000000-0000-0000-0000-000000000012", Builtin::ConceptList,
     R"({"placeholder": "Select an option", "options": []})"},
    {"domain-select-widget", "10000000-0000-0000-0000-000000000015", Builtin::DomainValue,
     R"({"placeholder": "Select an option"})"},
    {"domain-multiselect-widget", "10000000-0000-0000-0000-000000000016", Builtin::DomainValueList,
     R"({"placeholder": "Select an option"})"},
    {"switch-widget", "10000000-0000-0000-0000-000000000003", Builtin::Boolean, R"({"subtitle": "Click to switch"})"},
    {"datepicker-widget", "10000000-0000-0000-0000-000000000004", Builtin::Date,
     R"({"placeholder": "Enter date", "viewMode": "days", "dateFormat": "YYYY-MM-DD", "minDate": false,
         "maxDate": false})"},
    {"rich-text-widget", "10000000-0000-0000-0000-000000000005", Builtin::String, "{}"},
    {"radio-boolean-widget", "10000000-0000-0000-0000-000000000006", Builtin::Boolean,
     R"({"trueLabel": "Yes", "falseLabel": "No"})"},
    {"map-widget", "10000000-0000-0000-0000-000000000007", Builtin::GeojsonFeatureCollection,
     R"({"basemap": "streets",
         "geometryTypes": [{"text": "Point", "id": "Point"}, {"text": "Line", "id": "Line"},
                           {"text": "Polygon", "id": "Polygon"}],
         "overlayConfigs": [], "overlayOpacity": 0.0, "geocodeProvider": "MapzenGeocoder", "zoom": 0,
         "maxZoom": 20, "minZoom": 0, "centerX": 0, "centerY": 0, "pitch": 0.0, "bearing": 0.0,
         "geocodePlaceholder": "Search", "geocoderVisible": true, "featureColor": null,
         "featureLineWidth": null, "featurePointSize": null})"},
    {"number-widget", "10000000-0000-0000-0000-000000000008", Builtin::Number,
     R"({"placeholder": "Enter number", "width": "100%", "min": "", "max": ""})"},
    {"concept-radio-widget", "10000000-0000-0000-0000-000000000009", Builtin::Concept, R"({"options": []})"},
    {"concept-checkbox-widget", "10000000-0000-0000-0000-000000000013", Builtin::ConceptList, R"({"options": []})"},
    {"domain-radio-widget", "10000000-0000-0000-0000-000000000017", Builtin::DomainValue, "{}"},
    {"domain-checkbox-widget", "10000000-0000-0000-0000-000000000018", Builtin::DomainValueList, "{}"},
    {"file-widget", "10000000-0000-0000-0000-000000000019", Builtin::FileList,
     R"({"acceptedFiles": "", "maxFilesize": "200"})"},
    {"urldatatype-widget", "ca0c43ff-af73-4349-bafd-53ff9f22eebd", Builtin::Url,
     R"({"placeholder": "Enter URL", "url_placeholder": "Enter URL",
         "url_label_placeholder": "Enter URL label"})"},
    {"resource-instance-select-widget", "31f3728c-7613-11e7-a139-784f435179ea", Builtin::ResourceInstance,
     R"({"placeholder": "Select a resource"})"},
    {"edtf-widget", "10000000-0000-0000-0000-000000000010", Builtin::Edtf, R"({"placeholder": "Enter EDTF date"})"},
    {"non-localized-text-widget", "10000000-0000-0000-0000-000000000011", Builtin::NonLocalizedString,
     R"({"placeholder": "Enter text", "width": "100%"})"},
}};

std::optional<Widget> builtin(std::string_view name) {
  const auto& table = builtin_widgets();
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// The built-in widgets' ids and default configurations as compact text, by
// name: made once from builtin_widgets(), whose texts they view.
const util::TextMap<std::pair<std::string_view, json::CompactValue>>& builtin_defaults() {
  // The ids are views into the table of builtin_widgets(), which is not changed after it is built.
  // That table is finished while this one is being made, so it is also destroyed later and the
  // views hold to the end.
  static const util::TextMap<std::pair<std::string_view, json::CompactValue>> table = [] {
    util::TextMap<std::pair<std::string_view, json::CompactValue>> t;
    for (const auto& [name, widget] : builtin_widgets())
      t.emplace(name, std::pair{std::string_view(widget.id), json::CompactValue(widget.default_config)});
    return t;
  }();
  return table;
}

// Hands out a view and a pointer into the static table, so nothing is copied and the result may be
// kept for as long as the program runs.
std::optional<WidgetDefaults> builtin_shared(std::string_view name) {
  const auto& table = builtin_defaults();
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return WidgetDefaults{it->second.first, &it->second.second};
}

// The choice of get_default_widget_for_datatype, the widget found given to
// `registered` (a copy from the registry) or `shared` (a built-in one, by
// name), each of which returns what the caller returns.
template <class Out, class Registered, class Shared>
[[nodiscard]] std::expected<Out, MutationError> choose_widget(std::string_view datatype, Registered registered,
                                                              Shared shared) {
  // A mapping that names an unknown widget is an error even if the datatype has a built-in
  // default, so a wrong mapping is not covered up. A mapping from "string" to "rich-text-widget"
  // works without registering that widget, as the built-in table is asked second.
  if (std::optional<std::string> mapped = registry::get_widget_for_datatype(datatype)) {
    // Asked first, so a registered widget takes precedence over a built-in one of the same name.
    if (std::optional<Widget> w = registry::get_registered_widget(*mapped)) return registered(std::move(*w));
    if (std::optional<Out> w = shared(*mapped)) return std::move(*w);
    return std::unexpected(MutationError::widget_not_found(std::move(*mapped)));
  }
  // A default widget whose name is not in kRows ends in the same error as a datatype that has no
  // default.
  if (const datatypes::Datatype* d = datatypes::find(datatype); d && !d->default_widget.empty())
    if (std::optional<Out> w = shared(d->default_widget)) return std::move(*w);
  return std::unexpected(MutationError::no_widget_for_datatype(std::string(datatype)));
}

}  // namespace

const util::TextMap<Widget>& builtin_widgets() {
  static const util::TextMap<Widget> table = [] {
    util::TextMap<Widget> t;
    t.reserve(kRows.size());
    for (const Row& r : kRows)
      t.insert_or_assign(r.name, Widget::new_(r.id, r.name, std::string(datatypes::name(r.datatype)), r.config));
    return t;
  }();
  return table;
}

std::expected<Widget, MutationError> get_default_widget_for_datatype(std::string_view datatype) {
  // builtin() returns a copy, so the caller owns the widget whichever way it was found.
  return choose_widget<Widget>(
      datatype, [](Widget w) { return w; }, [](std::string_view name) { return builtin(name); });
}

// defaults_ views the two members before it and relies on being declared after them, because
// members are initialised in the order of declaration.
DefaultWidget::DefaultWidget(Widget registered)
    : own_id_(std::move(registered.id)), own_config_(registered.default_config), defaults_{own_id_, &own_config_} {}

DefaultWidget::DefaultWidget(DefaultWidget&& o) noexcept
    : own_id_(std::move(o.own_id_)), own_config_(std::move(o.own_config_)), defaults_(o.defaults_) {
  // The pointer tells the two kinds apart: a registered widget's points at its own member, a
  // built-in one's at the static table and can be copied as it is. Without this step the moved
  // object would still point at the configuration inside the old one, and its id could view a
  // short text stored there.
  if (o.defaults_.config == &o.own_config_) defaults_ = WidgetDefaults{own_id_, &own_config_};
}

std::expected<DefaultWidget, MutationError> default_widget_for_datatype(std::string_view datatype) {
  return choose_widget<DefaultWidget>(
      datatype, [](Widget w) { return DefaultWidget(std::move(w)); },
      [](std::string_view name) -> std::optional<DefaultWidget> {
        if (std::optional<WidgetDefaults> w = builtin_shared(name)) return DefaultWidget(*w);
        return std::nullopt;
      });
}

namespace {

// The configuration's text before and after the label's value, worked out
// once for a configuration (from two insertions whose values differ) and
// kept by the thread for its next additions; the label is written between.
struct Split {
  // For the configuration {} the parts are {"label": and }, without the quotes of the value.
  std::string config, before, after;
};
// The last few splits, kept by the thread in place.
struct Splits {
  static constexpr std::size_t kKept = 4;
  Split kept[kKept];
  std::size_t next = 0;
  // Counts capacity and not length, since a string can keep its memory when a shorter text is
  // assigned to it.
  std::size_t held_bytes() const noexcept {
    std::size_t bytes = 0;
    for (const Split& s : kept) bytes += s.config.capacity() + s.before.capacity() + s.after.capacity();
    return bytes;
  }
};
using ThreadSplits = util::ThreadBlock<Splits, Splits, util::spare_cap::kWidgetSplits>;

}  // namespace

json::CompactValue labelled_config(const json::CompactValue& config, std::string_view label) {
  Splits& splits = ThreadSplits::get();
  const Split* split = nullptr;
  // The whole text is compared, so any difference in the configuration needs a split of its own. A
  // slot not yet used holds an empty text, which no configuration object equals, as even an empty
  // one is written {}.
  for (const Split& s : splits.kept)
    if (s.config == config.text()) split = &s;
  if (!split) {
    json::CompactValue empty = config, x = config;
    empty.insert_or_assign("label", json::Value(""));
    x.insert_or_assign("label", json::Value("x"));
    // The texts part where the value's contents start: the value's quotes
    // stand on either side of that place in the first.
    const std::string_view a = empty.text(), b = x.text();
    // The second text is one character longer, so the comparison cannot run past its end. For {}
    // the texts are {"label":""} and {"label":"x"}: they part at index 10, the closing quote in
    // the first, with the opening quote at index 9.
    const std::size_t before = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin());
    // If the quotes are not where expected, the label is inserted the ordinary way and no split is
    // kept. The first two tests also keep both index reads inside the text.
    if (before == 0 || before >= a.size() || a[before - 1] != '"' || a[before] != '"') {
      json::CompactValue labelled = config;
      labelled.insert_or_assign("label", json::Value(std::string(label)));
      return labelled;
    }
    // Slots are reused in turn, whichever was used last: the fifth new configuration on a thread
    // replaces the first.
    Split& s = splits.kept[splits.next++ % Splits::kKept];
    s.config = config.text();
    // Both quotes are cut away, because write_string adds its own around the escaped label. With
    // the numbers above, 9 characters go before the label and the text from index 11 after it.
    s.before = a.substr(0, before - 1);
    s.after = a.substr(before + 1);
    split = &s;
  }
  // Put together in the thread's kept text (the value copies it).
  util::KeptBlock<std::string, util::spare_cap::kEditText> text;
  *text += split->before;
  json::write_string(*text, label);
  *text += split->after;
  // Splits of very large configurations are not kept past this call.
  ThreadSplits::hold_to_cap(splits);
  // Reads only the assembled text: `split` may point into a slot that hold_to_cap has just
  // released, so it must not be used from here on.
  return json::CompactValue::from_compact_text(*text);
}

}  // namespace brintel::graph_mutator
