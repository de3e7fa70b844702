// Times StaticGraph::from_json_string (reading plus building the indices) on
// the graph files named on the command line. Prints one line per file:
//   <path>\t<bytes>\t<best nanoseconds per load>
// graph_bench.py runs this and compares against Python's json.loads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_util.hpp"
#include "graph/static_graph.hpp"

using brintel::bench::slurp;

int main(int argc, char** argv) {
  using clock = std::chrono::steady_clock;
  for (int i = 1; i < argc; ++i) {
    std::string text = slurp(argv[i]);
    auto probe = brintel::graph::StaticGraph::from_json_string(text);
    if (!probe) {
      std::fprintf(stderr, "%s: %s\n", argv[i], probe.error().c_str());
      return 1;
    }
    // Best of several batches, each long enough to dwarf the clock's grain.
    double best = 1e300;
    for (int batch = 0; batch < 7; ++batch) {
      int loops = 0;
      auto start = clock::now();
      std::chrono::nanoseconds spent{};
      do {
        auto g = brintel::graph::StaticGraph::from_json_string(text);
        if (!g) return 1;
        ++loops;
        spent = clock::now() - start;
      } while (spent < std::chrono::milliseconds(50));
      best = std::min(best, static_cast<double>(spent.count()) / loops);
    }
    std::printf("%s\t%zu\t%.0f\n", argv[i], text.size(), best);
  }
  return 0;
}
