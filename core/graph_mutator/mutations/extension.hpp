// The mutation that runs an extension package's handler by name: its
// parameter record (read from JSON; its row in extension.cpp), the
// conformance level a handler declares, and its apply step.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutations/options.hpp"
#include "graph_mutator/working_graph.hpp"
#include "json/enum_codec.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

// The conformance level an extension mutation declares; carried along, never
// acted on.
enum class MutationConformance : std::uint8_t { AlwaysConformant, BranchConformant, ModelConformant, NonConformant };
inline constexpr std::array<std::string_view, 4> kMutationConformanceNames{"AlwaysConformant", "BranchConformant",
                                                                           "ModelConformant", "NonConformant"};

struct ExtensionMutationParams {
  static constexpr std::string_view kMutationName = "Extension";
  std::string name;
  json::Value params;  // required; null is the value null
  MutationConformance conformance = MutationConformance::AlwaysConformant;

  static const json::RecordInfo& json_record();
  bool operator==(const ExtensionMutationParams&) const = default;
};

// The handler registered under the name, given the working graph itself
// (NoExtensionRegistry without a registry, ExtensionNotFound without a
// handler). The handler may change or replace anything, so every lookup of
// the working graph is dropped after it.
[[nodiscard]] MutationResult apply(WorkingGraph& working, ExtensionMutationParams params,
                                   const MutationContext& context);

}  // namespace brintel::graph_mutator

namespace brintel::json {

// A level named as a JSON string, or as a one-key object whose value is null;
// anything else (null included) is not a value the reader can take.
template <>
struct Codec<graph_mutator::MutationConformance> {
  using E = graph_mutator::MutationConformance;
  using Names = UnitEnumCodec<E, graph_mutator::kMutationConformanceNames>;
  static E read(Reader& r) {
    int c = r.peek_ws();
    if (c < 0) r.fail_peek("EOF while parsing a value");
    if (c != '"' && c != '{') r.fail_peek("expected value");
    return Names::read(r);
  }
  static E read(const Value& v) {
    if (!v.is_string() && !v.is_object()) throw_error("expected value");
    return Names::read(v);
  }
  static void write(std::string& out, E e) { Names::write(out, e); }
  static Value to_value(E e) { return Names::to_value(e); }
};

}  // namespace brintel::json
