// One row per record type defines its JSON description, naming each member
// once:
//
//   BRINTEL_RECORD(StaticEdge, BRINTEL_FIELD(domainnode_id), BRINTEL_DEFAULTED(name),
//                  BRINTEL_FIELD(source_identifier_id, kDefaultOmit))
//
// defines StaticEdge::json_record(): the description, named after the type
// (the "struct StaticEdge" of the reader's messages) and built once, on first
// use. The forms of a field:
//
//   BRINTEL_FIELD(member [, options])          key = the member's name
//   BRINTEL_DEFAULTED(member)                  the same with kDefault
//   BRINTEL_KEYED(member, "key" [, options])   a key spelled otherwise
//   BRINTEL_CODEC(member, Codec [, options])   values through a codec of its own
//   BRINTEL_KEYED_CODEC(member, "key", Codec [, options])
//
// Any other json::FieldInfo expression may stand in the list as well (a field
// read by hand). The options are one of the json::FieldOptions constants,
// named without their namespace, optionally followed by further keys that
// name the same field, as in BRINTEL_FIELD(x, kDefault, {"X", "xs"}):
// - kRequired, the default: the array form must hold the field's place, the
//   object form its key unless the field is optional;
// - kDefault: a missing key takes the member's default, and the array form
//   may end before the field;
// - kOmit and kDefaultOmit: the same two, an absent optional left out when
//   written.
//
// BRINTEL_RECORD_AS(Type, "Name", ...) is the same row for a record whose
// messages name it otherwise than its type. Include this only from source
// files.
#pragma once

#include "json/record.hpp"

#define BRINTEL_FIELD(member, ...) \
  ::brintel::json::field<&R::member>(#member __VA_OPT__(, ::brintel::json::__VA_ARGS__))
#define BRINTEL_DEFAULTED(member) ::brintel::json::field<&R::member>(#member, ::brintel::json::kDefault)
#define BRINTEL_KEYED(member, key, ...) \
  ::brintel::json::field<&R::member>(key __VA_OPT__(, ::brintel::json::__VA_ARGS__))
#define BRINTEL_CODEC(member, codec, ...) \
  ::brintel::json::field<&R::member, codec>(#member __VA_OPT__(, ::brintel::json::__VA_ARGS__))
#define BRINTEL_KEYED_CODEC(member, key, codec, ...) \
  ::brintel::json::field<&R::member, codec>(key __VA_OPT__(, ::brintel::json::__VA_ARGS__))

#define BRINTEL_RECORD_AS(Type, name, ...)                                                             \
  const ::brintel::json::RecordInfo& Type::json_record() {                                             \
    using R [[maybe_unused]] = Type;                                                                   \
    static const ::brintel::json::RecordInfo info = ::brintel::json::record_info(name, {__VA_ARGS__}); \
    return info;                                                                                       \
  }
#define BRINTEL_RECORD(Type, ...) BRINTEL_RECORD_AS(Type, #Type, __VA_ARGS__)
