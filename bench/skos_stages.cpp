// Where the time of reading SKOS RDF/XML goes: the RDF/XML parser alone, the
// parser with the reader's routing of triples into its tables, the assembly
// of collections, and writing them as JSON. Complements bench/skos_bench.py,
// which compares the whole read with rdflib.
//
// Usage: skos_stages <file.xml>... [--repeat N]
// Prints milliseconds per stage (best of N) for each file; "routed" is the
// parser feeding the reader's tables, its own time included.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.hpp"
#include "rdf/rdfxml.hpp"
#include "skos/model.hpp"
#include "skos/reader.hpp"

namespace {

using brintel::bench::best_ms;
using brintel::bench::slurp;
using namespace brintel::skos;
namespace rdf = brintel::rdf;

constexpr const char* kBase = "http://localhost:8000/";

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  const std::vector<const char*> files = brintel::bench::files_and_repeat(argc, argv, repeat);
  // "routed": the parser feeding the reader's tables (parse time included).
  std::printf("%-60s %9s %9s %9s %9s\n", "file", "parse", "routed", "assemble", "json");
  for (const char* path : files) {
    const std::string doc = slurp(path);
    std::size_t triples = 0;
    const double parse = best_ms(
        repeat, [&] { (void)rdf::rdfxml::parse_views(doc, kBase, [&](const rdf::TripleView&) { ++triples; }); });
    // Each run fills tables of its own, kept until the end, so that no run
    // pays for dropping the previous one's.
    std::vector<ParsedData> runs;
    runs.reserve(static_cast<std::size_t>(repeat));
    const double route = best_ms(repeat, [&] {
      ParsedData& data = runs.emplace_back();
      (void)rdf::rdfxml::parse_views(doc, kBase, [&](const rdf::TripleView& t) { data.process_triple(t); });
    });
    const ParsedData& data = runs.back();
    std::vector<SkosCollection> collections;
    const double assemble = best_ms(repeat, [&] { collections = assemble_collections(data, kBase).value(); });
    std::size_t bytes = 0;
    const double json = best_ms(repeat, [&] { bytes = collections_to_json(collections).size(); });
    const char* name = std::strrchr(path, '/');
    std::printf("%-60.60s %9.1f %9.1f %9.1f %9.1f\n", name ? name + 1 : path, parse, route, assemble, json);
  }
  return 0;
}
