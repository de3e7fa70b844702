// Times building a collection from concept-array JSON, label lookup and prefix
// search. Driven by bench/rdm_bench.py, which compares against plain Python.
//
// Usage: rdm_bench <concepts.json> <queries.json> <repeats>
//   queries.json: {"labels": [...], "search": [[query, language], ...]}
// Prints one JSON object of milliseconds per operation (best of `repeats`).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench_util.hpp"
#include "json/reader.hpp"
#include "rdm/rdm_cache.hpp"

namespace {

using brintel::bench::best_ms;
using brintel::bench::slurp;
using brintel::rdm_cache::RdmCollection;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <concepts.json> <queries.json> <repeats>\n", argv[0]);
    return 2;
  }
  const std::string text = slurp(argv[1]);
  auto queries = brintel::json::parse(slurp(argv[2]));
  if (!queries) {
    std::fprintf(stderr, "queries: %s\n", queries.error().c_str());
    return 1;
  }
  const int repeats = std::stoi(argv[3]);
  std::vector<std::string> labels;
  for (const auto& v : *queries->get("labels")->as_array()) labels.push_back(*v.as_string());
  std::vector<std::pair<std::string, std::string>> searches;
  for (const auto& v : *queries->get("search")->as_array())
    searches.emplace_back(*(*v.as_array())[0].as_string(), *(*v.as_array())[1].as_string());

  std::size_t sink = 0;
  RdmCollection collection;
  double build = best_ms(repeats, [&] {
    auto c = RdmCollection::from_concepts_json("bench", text);
    if (!c) {
      std::fprintf(stderr, "%s\n", c.error().c_str());
      std::exit(1);
    }
    collection = std::move(*c);
  });
  // The first label lookup builds the collection's label index.
  double first_find = best_ms(1, [&] { sink += collection.find_by_label(labels.front()) != nullptr; });
  double find = best_ms(repeats, [&] {
    for (const auto& l : labels) sink += collection.find_by_label(l) != nullptr;
  });
  double search = best_ms(repeats, [&] {
    for (const auto& [q, lang] : searches) sink += collection.search(q, lang).size();
  });
  // What was found, once, so the driver can check both sides agree.
  std::size_t hits = 0;
  for (const auto& l : labels) hits += collection.find_by_label(l) != nullptr;
  for (const auto& [q, lang] : searches) hits += collection.search(q, lang).size();
  std::printf(
      "{\"concepts\": %zu, \"build_ms\": %.4f, \"first_find_ms\": %.4f, \"find_by_label_ms\": %.4f, \"search_ms\": "
      "%.4f, \"hits\": %zu, \"sink\": %zu}\n",
      collection.len(), build, first_find, find / static_cast<double>(labels.size()),
      search / static_cast<double>(searches.size()), hits, sink);
  return 0;
}
