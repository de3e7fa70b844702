// One row per graph-mutator record defines its JSON description. Every field
// of these records reads and writes under its member's own name, so a row
// names each member once:
//
//   BRINTEL_RECORD(AddEdgeParams, BRINTEL_FIELD(from_node_id), BRINTEL_DEFAULTED(name))
//
// defines AddEdgeParams::json_record(): the description, named after the type
// and built once, on first use. BRINTEL_FIELD is a field without a default
// (the array form must hold its place; the object form must hold its key
// unless the field is optional); BRINTEL_DEFAULTED takes its default when the
// key is missing, and the array form may end before it. Include this only
// from source files.
#pragma once

#include "json/record.hpp"

#define BRINTEL_FIELD(member) ::brintel::json::field<&R::member>(#member)
#define BRINTEL_DEFAULTED(member) ::brintel::json::field<&R::member>(#member, ::brintel::json::kDefault)
#define BRINTEL_RECORD(Type, ...)                                                                   \
  const ::brintel::json::RecordInfo& Type::json_record() {                                          \
    using R = Type;                                                                                 \
    static const ::brintel::json::RecordInfo info = ::brintel::json::record_info(#Type, {__VA_ARGS__}); \
    return info;                                                                                    \
  }
