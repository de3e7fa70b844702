// Times graph loading in the core on the graph files named on the command
// line: StaticGraph::from_json_string (reading plus building the indices),
// the generic JSON reader (json::parse into a Value) and a validating scan
// that builds nothing (the reader's skip of one whole value), the ceiling of
// any reader built on this tokenizer; and the pretty sorted text of the graph
// (get_graph_json's core) written straight from the records; and the graph's
// indices alone, rebuilt on a loaded graph (building the new ones and
// releasing the old). Prints one line per file, each time the best per call:
//   <path> <bytes> <load ns> <parse ns> <scan ns> <pretty bytes> <pretty ns> <indices ns>
// separated by tabs. graph_bench.py runs this and reports GB/s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "bench_util.hpp"
#include "graph/static_graph.hpp"
#include "json/reader.hpp"

namespace {

using brintel::bench::slurp;

// Best nanoseconds per call of `f` over several batches, each long enough to
// dwarf the clock's grain.
template <class F>
double best_ns(F&& f) {
  using clock = std::chrono::steady_clock;
  double best = 1e300;
  for (int batch = 0; batch < 7; ++batch) {
    int loops = 0;
    auto start = clock::now();
    std::chrono::nanoseconds spent{};
    do {
      if (!f()) return -1;
      ++loops;
      spent = clock::now() - start;
    } while (spent < std::chrono::milliseconds(10));
    best = std::min(best, static_cast<double>(spent.count()) / loops);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  namespace json = brintel::json;
  for (int i = 1; i < argc; ++i) {
    std::string text = slurp(argv[i]);
    auto probe = brintel::graph::StaticGraph::from_json_string(text);
    if (!probe) {
      std::fprintf(stderr, "%s: %s\n", argv[i], probe.error().c_str());
      return 1;
    }
    double load = best_ns([&] { return brintel::graph::StaticGraph::from_json_string(text).has_value(); });
    double parse = best_ns([&] { return json::parse(text).has_value(); });
    double scan = best_ns([&] {
      return json::guard([&] {
               json::Reader r(text);
               r.skip_value();
               r.finish();
             })
          .has_value();
    });
    std::string pretty;
    double write = best_ns([&] {
      pretty.clear();
      probe->write_pretty(pretty);
      return true;
    });
    double indices = best_ns([&] {
      probe->build_indices();
      return true;
    });
    if (load < 0 || parse < 0 || scan < 0) return 1;
    std::printf("%s\t%zu\t%.0f\t%.0f\t%.0f\t%zu\t%.0f\t%.0f\n", argv[i], text.size(), load, parse, scan, pretty.size(),
                write, indices);
  }
  return 0;
}
