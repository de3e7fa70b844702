// The graphs that fuzz targets convert and mutate against: the graph exports
// of the corpus (arches/graph/ under BRINTEL_CORPUS, else the folder the build
// names), each read once per process on first use, and a small graph of the
// fuzz folder's own that stands in where no corpus graph is named, so that
// most saved inputs replay the same without the corpus.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "resources/conversion/prepared_graph.hpp"

namespace brintel::fuzz {

struct CorpusGraph {
  std::string file;  // the export's file name, "" for the stand-in
  std::shared_ptr<graph::StaticGraph> graph;
  std::unique_ptr<resources::PreparedGraph> prepared;
};

// A resource model with a nested nodegroup of cardinality n, a semantic node
// with children in a nodegroup of cardinality 1, and values of several
// datatypes.
inline constexpr std::string_view kStandInGraph = R"({"graphid":"00000000-0000-4000-8000-00000000f022",
"name":{"en":"Fuzz"},"isresource":true,"root":{"nodeid":"00000000-0000-4000-8000-00000000f022","name":"Fuzz",
"alias":"fuzz","datatype":"semantic","graph_id":"00000000-0000-4000-8000-00000000f022","nodegroup_id":null,
"istopnode":true,"isrequired":false,"issearchable":true,"exportable":false,"hascustomalias":false,
"is_collector":false,"config":{},"sortorder":0},
"nodes":[
{"nodeid":"00000000-0000-4000-8000-00000000f022","name":"Fuzz","alias":"fuzz","datatype":"semantic",
 "graph_id":"00000000-0000-4000-8000-00000000f022","nodegroup_id":null,"istopnode":true,"config":{}},
{"nodeid":"n-name","name":"Name","alias":"name","datatype":"semantic","graph_id":"00000000-0000-4000-8000-00000000f022",
 "nodegroup_id":"n-name","istopnode":false,"config":{}},
{"nodeid":"n-name-text","name":"Name Text","alias":"name_text","datatype":"string",
 "graph_id":"00000000-0000-4000-8000-00000000f022","nodegroup_id":"n-name","istopnode":false,"config":{}},
{"nodeid":"n-part","name":"Part","alias":"part","datatype":"semantic","graph_id":"00000000-0000-4000-8000-00000000f022",
 "nodegroup_id":"n-part","istopnode":false,"config":{}},
{"nodeid":"n-count","name":"Count","alias":"count","datatype":"number","graph_id":"00000000-0000-4000-8000-00000000f022",
 "nodegroup_id":"n-part","istopnode":false,"config":{}},
{"nodeid":"n-when","name":"When","alias":"when","datatype":"date","graph_id":"00000000-0000-4000-8000-00000000f022",
 "nodegroup_id":"n-part","istopnode":false,"config":{"dateFormat":"YYYY-MM-DD"}},
{"nodeid":"n-flag","name":"Flag","alias":"flag","datatype":"boolean","graph_id":"00000000-0000-4000-8000-00000000f022",
 "nodegroup_id":"n-part","istopnode":false,"config":{"trueLabel":{"en":"Yes"},"falseLabel":{"en":"No"}}},
{"nodeid":"n-sub","name":"Sub","alias":"sub","datatype":"semantic","graph_id":"00000000-0000-4000-8000-00000000f022",
 "nodegroup_id":"n-sub","istopnode":false,"config":{}},
{"nodeid":"n-note","name":"Note","alias":"note","datatype":"string","graph_id":"00000000-0000-4000-8000-00000000f022",
 "nodegroup_id":"n-sub","istopnode":false,"config":{}},
{"nodeid":"n-link","name":"Link","alias":"link","datatype":"resource-instance-list",
 "graph_id":"00000000-0000-4000-8000-00000000f022","nodegroup_id":"n-sub","istopnode":false,"config":{}}],
"nodegroups":[{"nodegroupid":"n-name","cardinality":"1","parentnodegroup_id":null},
{"nodegroupid":"n-part","cardinality":"n","parentnodegroup_id":null},
{"nodegroupid":"n-sub","cardinality":"n","parentnodegroup_id":"n-part"}],
"edges":[
{"edgeid":"e1","domainnode_id":"00000000-0000-4000-8000-00000000f022","rangenode_id":"n-name","graph_id":"00000000-0000-4000-8000-00000000f022"},
{"edgeid":"e2","domainnode_id":"n-name","rangenode_id":"n-name-text","graph_id":"00000000-0000-4000-8000-00000000f022"},
{"edgeid":"e3","domainnode_id":"00000000-0000-4000-8000-00000000f022","rangenode_id":"n-part","graph_id":"00000000-0000-4000-8000-00000000f022"},
{"edgeid":"e4","domainnode_id":"n-part","rangenode_id":"n-count","graph_id":"00000000-0000-4000-8000-00000000f022"},
{"edgeid":"e5","domainnode_id":"n-part","rangenode_id":"n-when","graph_id":"00000000-0000-4000-8000-00000000f022"},
{"edgeid":"e6","domainnode_id":"n-part","rangenode_id":"n-flag","graph_id":"00000000-0000-4000-8000-00000000f022"},
{"edgeid":"e7","domainnode_id":"n-part","rangenode_id":"n-sub","graph_id":"00000000-0000-4000-8000-00000000f022"},
{"edgeid":"e8","domainnode_id":"n-sub","rangenode_id":"n-note","graph_id":"00000000-0000-4000-8000-00000000f022"},
{"edgeid":"e9","domainnode_id":"n-sub","rangenode_id":"n-link","graph_id":"00000000-0000-4000-8000-00000000f022"}]})";

inline std::filesystem::path corpus_folder() {
  const char* env = std::getenv("BRINTEL_CORPUS");
  if (env && *env) return env;
#ifdef BRINTEL_CORPUS_DEFAULT
  return BRINTEL_CORPUS_DEFAULT;
#else
  return "../shared/corpus";
#endif
}

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::unique_ptr<CorpusGraph> prepare(std::string file, std::string_view text) {
  auto read = graph::StaticGraph::from_json_string(text);
  if (!read) return nullptr;
  auto g = std::make_shared<graph::StaticGraph>(std::move(*read));
  g->build_indices();
  if (!resources::PreparedGraph::has_indices(*g)) return nullptr;
  auto out = std::make_unique<CorpusGraph>(CorpusGraph{std::move(file), g, nullptr});
  out->prepared = std::make_unique<resources::PreparedGraph>(*out->graph);
  return out;
}

// The corpus graph exports, each read on first use (a fuzz process keeps
// only the graphs its inputs name), and the stand-in. Not thread-safe: a
// fuzz target runs on one thread.
class CorpusGraphs {
 public:
  CorpusGraphs() : stand_in_(prepare("", kStandInGraph)) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(corpus_folder() / "arches" / "graph", ec)) {
      if (!e.is_regular_file() || e.path().extension() != ".json") continue;
      // The graph's id is the first "graphid" member of its export; a guess
      // that is wrong only leaves the graph unfound.
      const std::string text = slurp(e.path());
      const std::size_t key = text.find("\"graphid\"");
      const std::size_t open = key == std::string::npos ? key : text.find('"', text.find(':', key) + 1);
      const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
      if (close != std::string::npos) files_by_id_.emplace(text.substr(open + 1, close - open - 1), e.path());
    }
  }

  // The graph of that id, or null.
  const CorpusGraph* find(std::string_view graph_id) {
    if (graph_id == stand_in_->graph->graphid) return stand_in_.get();
    auto file = files_by_id_.find(graph_id);
    return file == files_by_id_.end() ? nullptr : load(file->second);
  }
  // The graph of an export file of the corpus, else the stand-in.
  const CorpusGraph& named(std::string_view file) {
    const CorpusGraph* g = load(corpus_folder() / "arches" / "graph" / file);
    return g ? *g : *stand_in_;
  }
  const CorpusGraph& stand_in() const { return *stand_in_; }

 private:
  const CorpusGraph* load(const std::filesystem::path& path) {
    auto [it, fresh] = loaded_.try_emplace(path.string());
    if (fresh && std::filesystem::is_regular_file(path)) it->second = prepare(path.filename().string(), slurp(path));
    return it->second.get();
  }

  std::unique_ptr<CorpusGraph> stand_in_;
  std::map<std::string, std::filesystem::path, std::less<>> files_by_id_;
  std::map<std::string, std::unique_ptr<CorpusGraph>> loaded_;
};

inline CorpusGraphs& corpus_graphs() {
  static CorpusGraphs graphs;
  return graphs;
}

}  // namespace brintel::fuzz
