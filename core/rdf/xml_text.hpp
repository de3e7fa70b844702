// The lexical rules of XML that the RDF/XML grammar applies on top of expat:
// white space, the reserved "xml" names, NCNames, and the escapes of the
// exclusive canonical form that XML literals are written in. Pure functions
// over UTF-8 text; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

namespace brintel::rdf::xml {

// Whether `s` is empty or only XML white space (space, tab, LF, CR).
bool all_xml_space(std::string_view s);

// Whether `s` starts with "xml" in any case: such names are reserved by XML.
bool starts_with_xml(std::string_view s);

// Whether `s` is an NCName (XML Namespaces 1.0 over the XML 1.0 fifth edition
// Name rules). `s` must be well-formed UTF-8, as expat hands it over.
bool is_ncname(std::string_view s);

// Appends `s` escaped as text content, or as an attribute value, of the
// exclusive canonical form.
void append_c14n_text(std::string& out, std::string_view s);
void append_c14n_attr(std::string& out, std::string_view s);

}  // namespace brintel::rdf::xml
