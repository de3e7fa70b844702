/*
 * Turns a converted resource into a run of flat ops appended to a string, depth first: the
 * resource's record, its metadata and descriptors, then its tiles and their data. The field plans
 * and the key list are built once, on first use, and shared by all writers, so a key is written as
 * its position in that list. One routine writes the dicts of all four records and takes a callback
 * for the values that are not plain JSON values. A failure anywhere is passed up as false, with
 * the bytes written so far left in place.
 */
#include "resources/conversion/resource_run.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "graph/descriptors.hpp"
#include "graph/tile.hpp"
#include "json/flat_objects.hpp"
#include "json/record.hpp"
#include "resources/conversion/record_parts.hpp"
#include "resources/records/records.hpp"

namespace brintel::resources {

namespace {

using Part = RecordPart;

struct RunField {
  const json::FieldInfo* field;
  std::uint8_t key;  // its position among resource_run_keys()
  Part part;
};
using RunPlan = std::vector<RunField>;

// `keys` has to be declared before the plans: members are initialised in declaration order, and
// plan() fills `keys` while the plans are being made. That order also settles each key's position.
struct RunPlans {
  std::vector<std::string_view> keys;
  RunPlan resource, metadata, descriptors, tile;

  // The record's fields in ascending byte order of their keys.
  RunPlan plan(ResourceRecord record) {
    RunPlan out;
    for (const RecordField& f : record_fields(record, true)) {
      // Records with a key in common share one entry, as metadata and descriptors do for "name".
      // insert() may move the list, so `k` is taken again from its result. The position must fit
      // the 8 bits it is cast to.
      auto k = std::find(keys.begin(), keys.end(), f.field->key);
      if (k == keys.end()) k = keys.insert(keys.end(), f.field->key);
      out.push_back(RunField{f.field, static_cast<std::uint8_t>(k - keys.begin()), f.part});
    }
    return out;
  }

  RunPlans()
      : resource(plan(ResourceRecord::Resource)),
        metadata(plan(ResourceRecord::Metadata)),
        descriptors(plan(ResourceRecord::Descriptors)),
        tile(plan(ResourceRecord::Tile)) {}
};

// The static is initialised once even when threads race to it, and is const afterwards, so key
// positions and spans over the keys stay valid.
const RunPlans& run_plans() {
  static const RunPlans plans;
  return plans;
}

// Null when the text is absent, otherwise a pointer into `d`. A part other than the first three
// named is taken as the slug.
const std::string* descriptor_text(const graph::StaticResourceDescriptors& d, Part part) {
  const std::optional<std::string>& t = part == Part::DescriptorName          ? d.name
                                        : part == Part::DescriptorMapPopup    ? d.map_popup
                                        : part == Part::DescriptorDescription ? d.description
                                                                              : d.slug;
  return t ? &*t : nullptr;
}

class RunWriter {
 public:
  RunWriter(const ConvertedResource& r, const PreparedGraph& graph, std::string& out, ResourceRunCounts& counts)
      : r_(r), graph_(graph), out_(out), w_(out), counts_(counts), plans_(run_plans()) {}

  bool resource() {
    return record(plans_.resource, &r_.resource, true,
                  [&](const RunField& f) { return written(f.part == Part::Resourceinstance ? metadata() : tiles()); });
  }

 private:
  // Omitted tells record() to take back the key it has just written; Failed ends the whole run.
  enum class Written : std::uint8_t { Done, Omitted, Failed };
  static Written written(bool ok) { return ok ? Written::Done : Written::Failed; }

  // A record's dict: each field of the plan that is not left out, its value
  // written by `part(field)` unless it is a Value field (of `rec`). An
  // optional field absent from `rec` is left out: every one when
  // `check_parts`, else only Value fields (`part` leaves out the others).
  template <class WritePart>
  bool record(const RunPlan& plan, const void* rec, bool check_parts, WritePart&& part) {
    const std::size_t count_at = open(json::FlatOp::Record);
    std::uint32_t n = 0;
    for (const RunField& f : plan) {
      const bool value = f.part == Part::Value;
      // `rec` must be of the type the plan's fields describe, as is_absent and to_value get it
      // untyped.
      if ((value || check_parts) && f.field->write == json::WritePolicy::OmitWhenAbsent && f.field->is_absent(rec))
        continue;
      // The key goes out before its value is known to exist. Omitted cuts the run back to this
      // length and skips the count, so the dict's count matches the pairs that remain.
      const std::size_t key_at = out_.size();
      w_.key_fixed(f.key);
      const Written done = value ? written(json::write_value(w_, f.field->to_value(rec))) : part(f);
      if (done == Written::Failed) return false;
      if (done == Written::Omitted) {
        out_.resize(key_at);
        continue;
      }
      ++n;
    }
    close(count_at, n);
    return true;
  }

  bool metadata() {
    const StaticResourceMetadata& m = r_.resource.resourceinstance;
    // Passing true matters here: name and descriptors are dereferenced below without a test,
    // relying on record() to skip them when absent.
    return record(plans_.metadata, &m, true, [&](const RunField& f) {
      switch (f.part) {
        case Part::GraphId:
          w_.op_text(json::FlatOp::SharedStr, m.graph_id);
          return Written::Done;
        case Part::ResourceId:
          w_.op_text(json::FlatOp::SharedStr, m.resourceinstanceid);
          return Written::Done;
        case Part::Name:
          w_.op_text(json::FlatOp::SharedStr, *m.name);
          return Written::Done;
        default:
          return written(descriptors(*m.descriptors));
      }
    });
  }

  bool descriptors(const graph::StaticResourceDescriptors& d) {
    // The language-keyed form is written as it stands.
    if (d.by_language) return json::write_value(w_, json::Value(*d.by_language));
    return record(plans_.descriptors, &d, true, [&](const RunField& f) {
      w_.op_text(json::FlatOp::SharedStr, *descriptor_text(d, f.part));
      return Written::Done;
    });
  }

  bool tiles() {
    // The list op carries the resource's id once; the Held op in each tile then stands for it
    // without repeating the text.
    w_.op_text(json::FlatOp::HeldList, r_.resource.resourceinstance.resourceinstanceid);
    w_.u32(static_cast<std::uint32_t>(r_.tiles.size()));
    counts_.tiles = r_.tiles.size();
    for (const ConvertedTile& t : r_.tiles)
      if (!tile(t)) return false;
    return true;
  }

  bool tile(const ConvertedTile& t) {
    static const graph::StaticTile blank;
    // The fields the form does not hold are made as a new tile has them.
    return record(plans_.tile, &blank, false, [&](const RunField& f) {
      switch (f.part) {
        case Part::Data:
          return written(data(t));
        case Part::NodegroupId:
          w_.op_text(json::FlatOp::NodeId, t.nodegroup_id);
          return Written::Done;
        case Part::ResourceinstanceId:
          w_.op(json::FlatOp::Held);
          return Written::Done;
        case Part::TileId:
          uuid(t.id);
          return Written::Done;
        case Part::ParenttileId:
          // A tile without a parent loses the key altogether if the field's policy is
          // OmitWhenAbsent, and otherwise gets an explicit null.
          if (t.has_parent) {
            uuid(t.parent_id);
            return Written::Done;
          }
          if (f.field->write == json::WritePolicy::OmitWhenAbsent) return Written::Omitted;
          w_.op(json::FlatOp::Null);
          return Written::Done;
        default:
          w_.op_8(json::FlatOp::I64, std::int64_t{t.sortorder});
          return Written::Done;
      }
    });
  }

  bool data(const ConvertedTile& t) {
    const std::span<const ConvertedDatum> data = r_.data_of(t);
    w_.op_u32(json::FlatOp::DataRecord, static_cast<std::uint32_t>(data.size()));
    for (const ConvertedDatum& d : data) {
      const std::uint32_t a = d.node->alias_index;
      // A position is written only if the graph's alias table holds this very node there;
      // otherwise the key goes out as text. The bound is tested first: with 5 aliases, index 7
      // never reaches alias_node.
      if (a < graph_.alias_count() && &graph_.alias_node(a) == d.node)
        w_.op_u32(json::FlatOp::KeyNodeAt, a);
      else
        w_.op_text(json::FlatOp::KeyNodeId, d.key());
      if (d.on_tape != ConvertedDatum::kNotOnTape) {
        std::size_t at = r_.tape->start(d.on_tape);
        if (!json::write_tape_value(w_, *r_.tape, at, counts_.containers)) return false;
        continue;
      }
      // Reached only for values that are not on the tape.
      const json::Value::Kind kind = d.value.kind();
      if (kind == json::Value::Kind::String || kind == json::Value::Kind::Array || kind == json::Value::Kind::Object)
        return false;
      if (!json::write_value(w_, d.value)) return false;
    }
    return true;
  }

  void uuid(const text::Uuid& id) {
    char text[36];
    // The buffer has no room for a terminator, hence the explicit length of 36.
    id.write_text(text);
    w_.op_text(json::FlatOp::Str, std::string_view(text, 36));
  }

  // Writes a count op to be set once the count is known; answers its place.
  std::size_t open(json::FlatOp op) {
    const std::size_t at = out_.size();
    w_.op_u32(op, 0);
    return at;
  }
  // Skips the one-byte op to reach its 4-byte count: opened at offset 10, the count fills bytes 11
  // to 14. `at` is an offset because the string may have moved as it grew, and memcpy copes with
  // an unaligned place.
  void close(std::size_t at, std::uint32_t n) { std::memcpy(out_.data() + at + 1, &n, 4); }

  const ConvertedResource& r_;
  const PreparedGraph& graph_;
  std::string& out_;
  json::FlatWriter w_;
  ResourceRunCounts& counts_;
  const RunPlans& plans_;
};

}  // namespace

std::span<const std::string_view> resource_run_keys() { return run_plans().keys; }

// Offsets are taken from the current length of `out`, so what it held before the call is kept,
// even on false.
bool write_resource_run(const ConvertedResource& r, const PreparedGraph& graph, std::string& out,
                        ResourceRunCounts& counts) {
  RunWriter writer(r, graph, out, counts);
  return writer.resource();
}

}  // namespace brintel::resources
