// IRI references (RFC 3987 syntax, RFC 3986 reference resolution) over UTF-8
// text. Pure functions; safe to call from any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace brintel::skos::iri {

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

// `iri` without its fragment (and without the "#").
std::string_view strip_fragment(std::string_view iri);

}  // namespace brintel::skos::iri
