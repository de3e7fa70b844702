// Times the stages of the two batch conversions in the core, on the process-
// wide worker pool (sized by this process's affinity mask):
//   parse    reading the input text into values (calling thread)
//   convert  the per-element conversions on the pool
//   result   splitting the outcomes and building the result value (calling thread)
// and the processor time all threads spent during the convert stage, which
// shows how many processors the conversion really had.
// Usage: batch_bench <graph folder> <resources.json> <trees files...>
// where each trees file holds {"graph_id": g, "trees": [...]}. Prints one line
// per stage: <direction>\t<stage>\t<best nanoseconds>. batch_bench.py makes
// the inputs and runs this under taskset.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "graph/static_graph.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/batch_conversion.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

using clock_type = std::chrono::steady_clock;

struct Stages {
  double parse = 1e300, convert = 1e300, result = 1e300;
  double convert_cpu = 0;  // processor time of all threads during the best convert
};

// Processor time of the whole process so far.
double cpu_ns() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  auto ns = [](const timeval& t) { return t.tv_sec * 1e9 + t.tv_usec * 1e3; };
  return ns(u.ru_utime) + ns(u.ru_stime);
}

double since(clock_type::time_point start) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(clock_type::now() - start).count());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: batch_bench <graph folder> <resources.json> <trees files...>\n");
    return 2;
  }
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.path().extension() != ".json") continue;
    auto graph = brintel::graph::StaticGraph::from_json_string(slurp(entry.path().string()));
    if (graph) (void)brintel::registry::register_graph_owned(std::move(*graph));
  }
  const int kRepeats = 5;

  const std::string resources_text = slurp(argv[2]);
  Stages tiles;
  for (int r = 0; r < kRepeats; ++r) {
    auto start = clock_type::now();
    auto resources = json::from_text<json::Array>(resources_text);
    if (!resources) return 1;
    tiles.parse = std::min(tiles.parse, since(start));
    start = clock_type::now();
    const double cpu = cpu_ns();
    auto outcomes = res::convert_resources(std::move(*resources));
    if (since(start) < tiles.convert) {
      tiles.convert = since(start);
      tiles.convert_cpu = cpu_ns() - cpu;
    }
    start = clock_type::now();
    auto result = res::resources_result(std::move(outcomes), false);
    tiles.result = std::min(tiles.result, since(start));
  }

  // One batch per graph, the stages summed over the graphs.
  struct TreeInput {
    std::string graph_id;
    std::string trees_text;
    std::vector<std::string> id_keys;
  };
  std::vector<TreeInput> inputs;
  for (int i = 3; i < argc; ++i) {
    auto doc = json::parse(slurp(argv[i]));
    if (!doc || !doc->get("graph_id") || !doc->get("trees")) return 1;
    TreeInput in{*doc->get("graph_id")->as_string(), json::to_string(*doc->get("trees")), {}};
    for (std::size_t k = 0; k < doc->get("trees")->as_array()->size(); ++k)
      in.id_keys.push_back(in.graph_id + "-" + std::to_string(k));
    inputs.push_back(std::move(in));
  }
  Stages trees{0, 0, 0, 0};
  for (const TreeInput& in : inputs) {
    auto prepared = res::prepared_graph_for(brintel::registry::get_graph(in.graph_id));
    Stages best;
    for (int r = 0; r < kRepeats; ++r) {
      auto start = clock_type::now();
      auto parsed = json::from_text<json::Array>(in.trees_text);
      if (!parsed) return 1;
      best.parse = std::min(best.parse, since(start));
      res::TreeBatch batch;
      batch.graph = prepared.get();
      batch.graph_id = in.graph_id;
      batch.id_keys = &in.id_keys;
      batch.options.has_extension_handlers = true;
      start = clock_type::now();
      const double cpu = cpu_ns();
      auto outcomes = res::convert_trees(std::move(*parsed), batch);
      if (since(start) < best.convert) {
        best.convert = since(start);
        best.convert_cpu = cpu_ns() - cpu;
      }
      start = clock_type::now();
      auto result = res::trees_result(std::move(outcomes), false, false);
      best.result = std::min(best.result, since(start));
    }
    trees.parse += best.parse;
    trees.convert += best.convert;
    trees.result += best.result;
    trees.convert_cpu += best.convert_cpu;
  }

  for (const auto& [direction, s] : {std::pair{"tiles_to_trees", tiles}, std::pair{"trees_to_tiles", trees}})
    std::printf("%s\tparse\t%.0f\n%s\tconvert\t%.0f\n%s\tconvert_cpu\t%.0f\n%s\tresult\t%.0f\n", direction, s.parse,
                direction, s.convert, direction, s.convert_cpu, direction, s.result);
  return 0;
}
