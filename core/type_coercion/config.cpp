#include "type_coercion/config.hpp"

#include <optional>

#include "util/locked.hpp"

namespace brintel::type_coercion::config {

namespace {
// A process-wide table (listed in the README, "Process-wide state").
struct CurrentLanguageTag;
using Table = std::optional<std::string>;
}  // namespace

std::string get_current_language() {
  return util::global<Table, CurrentLanguageTag>().read([](const Table& t) { return t ? *t : std::string("en"); },
                                                        std::string("en"));
}

bool set_current_language(const std::string& lang) {
  Table stored(lang);  // copied before the lock is taken
  return util::global<Table, CurrentLanguageTag>().write([&](Table& t) { t = std::move(stored); });
}

}  // namespace brintel::type_coercion::config
