// Language tags: the well-formedness check of BCP 47 (RFC 5646 section 2.1
// grammar, case-insensitive). Registry validity is not checked.
#pragma once

#include <string_view>

namespace brintel::rdf::lang_tag {

bool is_well_formed(std::string_view tag);

}  // namespace brintel::rdf::lang_tag
