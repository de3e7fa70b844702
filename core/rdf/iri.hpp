// IRI references (RFC 3987 syntax, RFC 3986 reference resolution) over UTF-8
// text. Pure functions; safe to call from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brintel::rdf::iri {

// The five components of a reference as RFC 3986 (appendix B) splits it.
// Views into the split text; an absent component differs from an empty one.
struct Parts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

Parts split(std::string_view ref);

// Checks `ref` against the IRI-reference grammar (an IRI or a relative
// reference). The message says what is wrong, without the text itself.
[[nodiscard]] std::expected<void, std::string> check_reference(std::string_view ref);

// Checks that `iri` is an IRI with a scheme (a fragment is allowed).
[[nodiscard]] std::expected<void, std::string> check_absolute(std::string_view iri);

// Resolves `ref` against `base` (RFC 3986 section 5.2, strict: a reference
// with a scheme is absolute). `base` must have a scheme; its fragment is
// ignored. Dot segments are removed from the result's path.
std::string resolve(std::string_view base, std::string_view ref);

// Whether `ref` is an absolute IRI in its plainest form: a scheme, an
// optional authority of unreserved and sub-delimiter characters only, then a
// path, query and fragment of ASCII characters that each admits as they
// stand (no percent-encoding), with no dot segment in the path. Such a text
// passes check_reference and check_absolute and resolves to itself against
// any base, so callers may skip both; any other text needs the full check.
// A cheap single pass for the IRIs that documents mostly hold.
bool is_plain_absolute(std::string_view ref);

// `iri` without its fragment (and without the "#").
std::string_view strip_fragment(std::string_view iri);

}  // namespace brintel::rdf::iri
