#include "graph_mutator/mutations/mutation.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "json/enum_codec.hpp"
#include "json/record_macros.hpp"

namespace brintel::graph_mutator {

BRINTEL_RECORD(MutationRequest, BRINTEL_FIELD(mutations), BRINTEL_DEFAULTED(options))

json::Result<MutationRequest> read_mutation_request(std::string_view text) {
  return json::from_text<MutationRequest>(text);
}

}  // namespace brintel::graph_mutator

namespace brintel::json {

namespace {

using graph_mutator::GraphMutation;
using graph_mutator::GraphMutationParams;
using graph_mutator::kGraphMutationNames;

constexpr std::size_t kKinds = std::variant_size_v<GraphMutationParams>;

// Records are read where they stand in the variant, sparing a move of each.
template <std::size_t I>
void read_params_text(Reader& r, GraphMutationParams& out) {
  using P = std::variant_alternative_t<I, GraphMutationParams>;
  if constexpr (Record<P>) {
    read_record(r, P::json_record(), &out.emplace<I>());
  } else {
    auto& held = out.emplace<I>();
    read_record(r, graph_mutator::record_t<P>::json_record(), &*held);
  }
}
template <std::size_t I>
void read_params_value(const Value& v, GraphMutationParams& out) {
  out.emplace<I>(Codec<std::variant_alternative_t<I, GraphMutationParams>>::read(v));
}

template <std::size_t... I>
constexpr auto text_readers(std::index_sequence<I...>) {
  return std::array<void (*)(Reader&, GraphMutationParams&), kKinds>{&read_params_text<I>...};
}
template <std::size_t... I>
constexpr auto value_readers(std::index_sequence<I...>) {
  return std::array<void (*)(const Value&, GraphMutationParams&), kKinds>{&read_params_value<I>...};
}

constexpr auto kTextReaders = text_readers(std::make_index_sequence<kKinds>{});
constexpr auto kValueReaders = value_readers(std::make_index_sequence<kKinds>{});

static_assert(std::ranges::none_of(kGraphMutationNames, &std::string_view::empty));

// The kinds by the length of their names, each length's kinds in variant
// order: a name is compared only with the few kinds of its length (a batch
// reads one name a mutation, and a scan of every kind cost more than the
// rest of reading a short mutation's head).
struct KindsByLength {
  static constexpr std::size_t kLongest = std::ranges::max(kGraphMutationNames, {}, &std::string_view::size).size();
  // first[n] .. first[n + 1]: the places in `kinds` of the kinds whose names
  // have n bytes.
  std::array<std::uint8_t, kLongest + 2> first{};
  std::array<std::uint8_t, kKinds> kinds{};
};
static_assert(kKinds <= 255);

constexpr KindsByLength make_kinds_by_length() {
  KindsByLength t;
  std::size_t at = 0;
  for (std::size_t n = 0; n <= KindsByLength::kLongest; ++n) {
    t.first[n] = static_cast<std::uint8_t>(at);
    for (std::size_t i = 0; i < kKinds; ++i)
      if (kGraphMutationNames[i].size() == n) t.kinds[at++] = static_cast<std::uint8_t>(i);
  }
  t.first[KindsByLength::kLongest + 1] = static_cast<std::uint8_t>(at);
  return t;
}
constexpr KindsByLength kKindsByLength = make_kinds_by_length();

std::optional<std::size_t> kind_of(std::string_view name) {
  if (name.size() > KindsByLength::kLongest) return std::nullopt;
  const std::size_t from = kKindsByLength.first[name.size()], to = kKindsByLength.first[name.size() + 1];
  for (std::size_t k = from; k < to; ++k) {
    const std::size_t i = kKindsByLength.kinds[k];
    // The end letters first: they tell most kinds of one length apart.
    const std::string_view kind = kGraphMutationNames[i];
    if (kind.front() == name.front() && kind.back() == name.back() && kind == name) return i;
  }
  return std::nullopt;
}

std::string unknown_kind(std::string_view name) {
  std::string m = "unknown variant `";
  m += name;
  m += "`, expected ";
  m += expected_variants(kGraphMutationNames.data(), kKinds);
  return m;
}

constexpr std::string_view kNeedsParams = "invalid type: unit variant, expected newtype variant";

}  // namespace

GraphMutation Codec<GraphMutation>::read(Reader& r) {
  GraphMutation m;
  read_into(r, m);
  return m;
}

void Codec<GraphMutation>::read_into(Reader& r, GraphMutation& m) {
  int c = r.peek_ws();
  if (c < 0) r.fail_peek("EOF while parsing a value");
  std::string scratch;
  if (c == '"') {
    // A bare name: every kind needs its parameters.
    std::string_view name = r.read_string(scratch);
    if (!kind_of(name)) r.fail(unknown_kind(name));
    r.fail(kNeedsParams);
  }
  if (c != '{') r.fail_peek("expected value");
  // Exactly one member: the kind's name and its parameter record.
  bool read = false;
  r.for_each_member([&] {
    std::string_view name = r.read_string(scratch);
    auto kind = kind_of(name);
    if (!kind) r.fail(unknown_kind(name));
    r.expect_colon();
    kTextReaders[*kind](r, m.params);
    read = true;
    int end = r.peek_ws();
    if (end < 0) r.fail("EOF while parsing an object");
    if (end != '}') r.fail("expected value");
  });
  if (!read) r.fail("expected value");  // `{}`, at its closing brace
}

GraphMutation Codec<GraphMutation>::read(const Value& v) {
  if (auto* s = v.as_string()) {
    if (!kind_of(*s)) throw_error(unknown_kind(*s));
    throw_error(std::string(kNeedsParams));
  }
  auto* o = v.as_object();
  if (!o) throw_error("expected value");
  if (o->size() != 1) throw_error("invalid value: map, expected map with a single key");
  const Member& only = *o->begin();
  auto kind = kind_of(only.key);
  if (!kind) throw_error(unknown_kind(only.key));
  GraphMutation m;
  kValueReaders[*kind](only.value, m.params);
  return m;
}

void Codec<GraphMutation>::write(std::string& out, const GraphMutation& m) {
  out.push_back('{');
  write_string(out, m.name());
  out.push_back(':');
  std::visit([&](const auto& p) { json::write_to(out, p); }, m.params);
  out.push_back('}');
}

Value Codec<GraphMutation>::to_value(const GraphMutation& m) {
  Object o;
  o.insert_or_assign(std::string(m.name()), std::visit([](const auto& p) { return json::to_value(p); }, m.params));
  return Value(std::move(o));
}

}  // namespace brintel::json
