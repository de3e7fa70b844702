// The built-in Arches datatypes: one row each, holding every property the
// rest of the core asks of a datatype, found by its exact name. Adding a
// built-in datatype means one `Builtin` value and one row here, plus its
// entries in the coercion and serialisation tables (type_coercion.cpp and
// type_serialization.cpp), which refuse to compile until they cover every row.
//
// Everything here is constant data and pure functions, usable from any thread.
// Names compare as exact bytes: a name differing in case is not built in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/same_bytes.hpp"

namespace brintel::datatypes {

// A built-in datatype; its value is the index of its row in kRows.
enum class Builtin : std::uint8_t {
  String,
  NonLocalizedString,
  Url,
  Number,
  Date,
  Edtf,
  Boolean,
  DomainValue,
  DomainValueList,
  Concept,
  ConceptList,
  ConceptValue,
  ResourceInstance,
  ResourceInstanceList,
  GeojsonFeatureCollection,
  FileList,
  Reference,
  Semantic,
};

// The kind of configuration a node of the datatype carries (node_config reads
// one record per kind); None: none that the core reads.
enum class ConfigKind : std::uint8_t { None, Boolean, Concept, Reference, Domain };

struct Datatype {
  Builtin code;
  std::string_view name;
  // The built-in widget a new node of this datatype is bound to when no
  // mapping is registered; empty: no default widget.
  std::string_view default_widget;
  // In the process-wide set of list datatypes from the start: a value is a
  // list of items, and a tree gives such a node an array as one value.
  bool list;
  // Values are concept ids: nodes resolve concept labels and name their
  // collection in their configuration.
  bool concepts;
  // Values are references to resource instances.
  bool resources;
  ConfigKind config;
};

// "concept-value" is a name known to rendering only (rendered like
// "concept"); "reference" and "file-list" have no coercer or renderer of
// their own (their values pass through), and "semantic" nodes hold no value.
inline constexpr auto kRows = std::to_array<Datatype>({
    {Builtin::String, "string", "text-widget", false, false, false, ConfigKind::None},
    {Builtin::NonLocalizedString, "non-localized-string", "non-localized-text-widget", false, false, false,
     ConfigKind::None},
    {Builtin::Url, "url", "urldatatype-widget", false, false, false, ConfigKind::None},
    {Builtin::Number, "number", "number-widget", false, false, false, ConfigKind::None},
    {Builtin::Date, "date", "datepicker-widget", false, false, false, ConfigKind::None},
    {Builtin::Edtf, "edtf", "edtf-widget", false, false, false, ConfigKind::None},
    {Builtin::Boolean, "boolean", "switch-widget", false, false, false, ConfigKind::Boolean},
    {Builtin::DomainValue, "domain-value", "domain-select-widget", false, false, false, ConfigKind::Domain},
    {Builtin::DomainValueList, "domain-value-list", "domain-multiselect-widget", true, false, false,
     ConfigKind::Domain},
    {Builtin::Concept, "concept", "concept-select-widget", false, true, false, ConfigKind::Concept},
    {Builtin::ConceptList, "concept-list", "concept-multiselect-widget", true, true, false, ConfigKind::Concept},
    {Builtin::ConceptValue, "concept-value", "", false, false, false, ConfigKind::None},
    {Builtin::ResourceInstance, "resource-instance", "resource-instance-select-widget", false, false, true,
     ConfigKind::None},
    {Builtin::ResourceInstanceList, "resource-instance-list", "resource-instance-multiselect-widget", true, false, true,
     ConfigKind::None},
    {Builtin::GeojsonFeatureCollection, "geojson-feature-collection", "map-widget", false, false, false,
     ConfigKind::None},
    {Builtin::FileList, "file-list", "file-widget", false, false, false, ConfigKind::None},
    {Builtin::Reference, "reference", "", false, false, false, ConfigKind::Reference},
    {Builtin::Semantic, "semantic", "", false, false, false, ConfigKind::None},
});

inline constexpr std::size_t kCount = kRows.size();

namespace detail {

constexpr bool rows_in_code_order() {
  for (std::size_t i = 0; i < kCount; ++i)
    if (static_cast<std::size_t>(kRows[i].code) != i || kRows[i].name.empty()) return false;
  return true;
}
static_assert(rows_in_code_order(), "each row sits at the index of its code and has a name");

// Rows are found by a hash of a name's length and first byte, which no two
// rows share; the multiplier is chosen here, at compile time, so that no two
// rows share a slot either. A name then meets one candidate row at most.
inline constexpr std::size_t kSlots = 64;
inline constexpr std::uint8_t kEmpty = 0xff;
static_assert(kCount < kEmpty);

constexpr std::size_t slot_of(std::size_t length, unsigned char first, std::size_t multiplier) {
  return (length * multiplier + first) % kSlots;
}

constexpr bool fills_without_collision(std::size_t multiplier) {
  std::array<bool, kSlots> taken{};
  for (const Datatype& d : kRows) {
    const std::size_t at = slot_of(d.name.size(), static_cast<unsigned char>(d.name[0]), multiplier);
    if (taken[at]) return false;
    taken[at] = true;
  }
  return true;
}

constexpr std::size_t kMultiplier = [] {
  for (std::size_t m = 1; m < 4096; ++m)
    if (fills_without_collision(m)) return m;
  return std::size_t{0};
}();
static_assert(kMultiplier != 0, "no multiplier separates the rows: widen kSlots");

// Slot -> row index, kEmpty where no row hashes.
constexpr std::array<std::uint8_t, kSlots> kSlotRows = [] {
  std::array<std::uint8_t, kSlots> slots{};
  slots.fill(kEmpty);
  for (std::size_t i = 0; i < kCount; ++i)
    slots[slot_of(kRows[i].name.size(), static_cast<unsigned char>(kRows[i].name[0]), kMultiplier)] =
        static_cast<std::uint8_t>(i);
  return slots;
}();

template <bool Datatype::* Flag>
constexpr std::size_t count_with() {
  std::size_t n = 0;
  for (const Datatype& d : kRows) n += d.*Flag ? 1 : 0;
  return n;
}

}  // namespace detail

constexpr std::size_t index(Builtin code) { return static_cast<std::size_t>(code); }

// The row of a built-in datatype.
constexpr const Datatype& row(Builtin code) { return kRows[index(code)]; }
constexpr std::string_view name(Builtin code) { return row(code).name; }

// The row named `name` (exact bytes), or null for any other name (extension
// datatypes among them). Compares the name with one row at most.
constexpr const Datatype* find(std::string_view name) noexcept {
  if (name.empty()) return nullptr;
  const std::uint8_t i =
      detail::kSlotRows[detail::slot_of(name.size(), static_cast<unsigned char>(name[0]), detail::kMultiplier)];
  if (i == detail::kEmpty) return nullptr;
  const Datatype& d = kRows[i];
  return d.name.size() == name.size() && util::same_bytes(d.name.data(), name.data(), name.size()) ? &d : nullptr;
}

// Whether `name` is that of the built-in datatype `code`.
constexpr bool is(std::string_view name, Builtin code) noexcept { return name == datatypes::name(code); }

// Whether nodes of the datatype hold no value of their own, only children.
constexpr bool is_semantic(std::string_view name) noexcept { return is(name, Builtin::Semantic); }

// Properties by name; false for a name that is not built in.
constexpr bool holds_concepts(std::string_view name) noexcept {
  const Datatype* d = find(name);
  return d && d->concepts;
}
constexpr bool holds_resources(std::string_view name) noexcept {
  const Datatype* d = find(name);
  return d && d->resources;
}

// The names of the rows with `Flag` set, in row order.
template <bool Datatype::* Flag>
constexpr auto names_with() {
  std::array<std::string_view, detail::count_with<Flag>()> out{};
  std::size_t at = 0;
  for (const Datatype& d : kRows)
    if (d.*Flag) out[at++] = d.name;
  return out;
}

// Whether a table kept beside the rows (entries with a `code`, such as the
// coercers of the built-in datatypes) holds one entry per row in row order,
// so that it can be indexed by code. Such tables assert it at compile time.
template <class Entry, std::size_t N>
constexpr bool covers_every_row(const std::array<Entry, N>& table) {
  if (N != kCount) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (index(table[i].code) != i) return false;
  return true;
}

}  // namespace brintel::datatypes
