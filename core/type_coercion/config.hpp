// The process-wide current language that localised strings default to.
#pragma once

#include <string>

namespace brintel::type_coercion::config {

// The stored language, or "en" when none is stored.
std::string get_current_language();
// Stores `lang` (any text, the empty text included), replacing the earlier one.
// False when the setting's lock is poisoned and `lang` was dropped; a copy of
// `lang` that cannot be allocated throws std::bad_alloc with nothing changed.
[[nodiscard]] bool set_current_language(const std::string& lang);

}  // namespace brintel::type_coercion::config
