// Finding a built-in datatype by name, as coercion and rendering do for every
// value, against two baselines measured in the same run: a ladder of exact
// comparisons in the coercion order (what a dispatch by comparisons costs) and
// a hash map from name to row.
//
//   datatype_lookup_bench [rounds] [repeats]
//
// The names come in the mix of a resource-model graph: mostly texts, concepts
// and "semantic", some extension names that are not built in; 4,096 of them,
// each held in its own buffer as node datatypes are (so that the lookups, not
// the memory, are measured), looked up `rounds` times. Output lines:
// <way> <ns_per_lookup> <ratio to the table>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench_util.hpp"
#include "datatypes/datatypes.hpp"

namespace dt = brintel::datatypes;

namespace {

// The comparisons in the order a dispatch by comparisons tried them.
int ladder(std::string_view d) {
  static constexpr std::string_view kOrder[] = {"url",
                                                "date",
                                                "edtf",
                                                "number",
                                                "non-localized-string",
                                                "string",
                                                "geojson-feature-collection",
                                                "boolean",
                                                "domain-value",
                                                "domain-value-list",
                                                "concept",
                                                "concept-list",
                                                "resource-instance",
                                                "resource-instance-list",
                                                "semantic"};
  int i = 0;
  for (std::string_view name : kOrder) {
    if (d == name) return i;
    ++i;
  }
  return -1;
}

// The name as a view the compiler knows nothing about, so that it cannot
// hoist a lookup out of the rounds loop.
inline std::string_view opaque(const std::string& s) {
  const char* p = s.data();
  std::size_t n = s.size();
  asm volatile("" : "+r"(p), "+r"(n));
  return {p, n};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t rounds = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 500;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 7;

  const char* mix[] = {"string",
                       "semantic",
                       "concept",
                       "string",
                       "date",
                       "concept-list",
                       "semantic",
                       "number",
                       "resource-instance-list",
                       "string",
                       "boolean",
                       "edtf",
                       "url",
                       "semantic",
                       "domain-value",
                       "my-extension-type",
                       "geojson-feature-collection",
                       "non-localized-string",
                       "resource-instance",
                       "reference"};
  constexpr std::size_t kNames = 4096;
  std::vector<std::string> names;
  names.reserve(kNames);
  for (std::size_t i = 0; i < kNames; ++i) names.emplace_back(mix[(i * 7) % std::size(mix)]);

  std::unordered_map<std::string_view, const dt::Datatype*> map;
  for (const dt::Datatype& d : dt::kRows) map.emplace(d.name, &d);

  // Milliseconds of the best run of `rounds` passes over the names.
  volatile std::size_t sink = 0;
  auto measure = [&](auto&& found) {
    return brintel::bench::best_ms(repeats, [&] {
      std::size_t n = 0;
      for (std::size_t r = 0; r < rounds; ++r)
        for (const std::string& s : names) n += found(opaque(s)) ? 1 : 0;
      sink = sink + n;
    });
  };
  const double table = measure([](std::string_view d) { return dt::find(d) != nullptr; });
  const double comparisons = measure([](std::string_view d) { return ladder(d) >= 0; });
  const double hashed = measure([&](std::string_view d) { return map.find(d) != map.end(); });
  const double per = 1e6 / static_cast<double>(rounds * kNames);
  std::printf("table %.2f 1.00\n", table * per);
  std::printf("ladder %.2f %.2f\n", comparisons * per, comparisons / table);
  std::printf("hash_map %.2f %.2f\n", hashed * per, hashed / table);
  return 0;
}
