#pragma once

// How the keys of a nested tree object name graph nodes. The tree reader and
// its strict key check both go through these functions, so a key the check
// accepts is a key the reader reads, and the other way round.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "text/snake_camel.hpp"
#include "util/text_map.hpp"

namespace brintel::resources::tree_keys {

// How a key names a node, in the order the reader prefers the members of one
// object for the node's value: its alias; with camel-case keys, the alias's
// camel form (snake_to_camel); a key whose snake form (camel_to_snake) is the
// alias. The two conversions are not inverses for aliases with a leading,
// trailing or doubled underscore ("name_type_" has the camel form
// "nameType", whose snake form is "name_type"), so both directions count.
enum class Form : std::uint8_t { Alias, Camel, Snake };

// Aliases in ascending byte order, each with a position (views of texts that
// outlive the table), and the camel forms of those aliases that differ from
// them, made once, in ascending byte order with the same positions: a key is
// looked up in these rather than compared with every alias.
using AliasPositions = std::vector<std::pair<std::string_view, std::uint32_t>>;
using CamelPositions = std::vector<std::pair<std::string, std::uint32_t>>;

// The camel forms of `aliases` that differ from them, sorted.
[[nodiscard]] CamelPositions camel_positions(const AliasPositions& aliases);

// Both tables above in one hashed by text: each text with the runs of
// positions (ascending, in one array) it has as an alias and as a camel
// form. For tables of many texts asked for every key of a tree (the label
// walk's, of all of a graph's aliases); each_named takes it as both tables.
struct HashedKeys {
  struct Run {
    std::uint32_t start = 0, count = 0;
  };
  util::TextMap<std::array<Run, 2>> runs;  // as an alias, as a camel form
  std::vector<std::uint32_t> positions;
};
[[nodiscard]] HashedKeys hashed(const AliasPositions& aliases, const CamelPositions& camels);

// f(position, form), for an f that returns nothing or whether to stop:
// whether to stop.
template <class F>
bool stops(F& f, std::uint32_t position, Form form) {
  if constexpr (std::is_same_v<std::invoke_result_t<F&, std::uint32_t, Form>, bool>) {
    return f(position, form);
  } else {
    f(position, form);
    return false;
  }
}

// Calls f(position, form) for each entry of `table` whose text is `text`;
// whether f stopped the calls.
template <class Table, class F>
bool each_in(const Table& table, std::string_view text, Form form, F& f) {
  auto it = std::lower_bound(table.begin(), table.end(), text,
                             [](const auto& p, std::string_view t) { return std::string_view(p.first) < t; });
  for (; it != table.end() && std::string_view(it->first) == text; ++it)
    if (stops(f, it->second, form)) return true;
  return false;
}
// (Inlined: the label walk asks it three times for each member it names.)
template <class F>
[[gnu::always_inline]] inline bool each_in(const HashedKeys& table, std::string_view text, Form form, F& f) {
  const auto it = table.runs.find(text);
  if (it == table.runs.end()) return false;
  const HashedKeys::Run run = it->second[form == Form::Camel ? 1 : 0];
  for (std::uint32_t i = run.start; i < run.start + run.count; ++i)
    if (stops(f, table.positions[i], form)) return true;
  return false;
}

// Calls f(position, form) for each entry the key names, until f returns
// true if it returns a bool: first those whose alias it is, then (with
// camel-case keys) those whose camel form it is, then those whose alias its
// snake form is. The tables are both sorted, or one HashedKeys given twice.
template <class Aliases, class Camels, class F>
void each_named(std::string_view key, bool from_camel, const Aliases& aliases, const Camels& camels, F&& f) {
  if (each_in(aliases, key, Form::Alias, f) || !from_camel || each_in(camels, key, Form::Camel, f)) return;
  const std::string snake = text::camel_to_snake(key);
  if (snake != key) each_in(aliases, snake, Form::Snake, f);
}

// Whether `key` names the node whose alias is `alias` (one of the forms above).
[[nodiscard]] bool names(std::string_view key, std::string_view alias, bool from_camel);

// Of the members of one object that name one node, the reader reads the one
// of the best form, then the first in key order: whether the member of form
// `a` and key `a_key` is read before the one of `b` and `b_key`.
[[nodiscard]] inline bool read_before(Form a, std::string_view a_key, Form b, std::string_view b_key) {
  return a != b ? a < b : a_key < b_key;
}

// Whether `key` names one of a set of aliases. `has_alias(text)` tells
// whether a text is one of them; `for_each_alias(f)` calls f on each of them
// until f returns true, and returns whether one did. The set is asked
// directly for the alias and snake forms and walked only for the camel form,
// when those fail: for a set without a table of its camel forms, asked once.
template <class HasAlias, class ForEachAlias>
[[nodiscard]] bool names_any(std::string_view key, bool from_camel, HasAlias&& has_alias,
                             ForEachAlias&& for_each_alias) {
  if (has_alias(key)) return true;
  if (!from_camel) return false;
  if (has_alias(std::string_view(text::camel_to_snake(key)))) return true;
  // The key is neither an alias nor an alias's snake form: only the camel
  // form of each alias is left to compare.
  return for_each_alias([&](std::string_view alias) { return key == text::snake_to_camel(alias); });
}

}  // namespace brintel::resources::tree_keys
