// The objects of a result written as one run of bytes, in the order they
// are to be made: a worker thread writes it from whatever it converted, and
// the thread that makes the objects reads it once from the start, without
// reading any other memory of the worker's (strings are copied in).
//
// Layout: each value is an op byte and its payload, little-endian as the
// machine's own (both ends run in one process):
//   Null, True, False
//   I64, U64, F64       eight bytes
//   Str, SharedStr      a 4-byte length and the UTF-8 bytes: a str of its
//                       own, or one shared with equal short texts
//   List                a 4-byte count, then that many values
//   Dict                a 4-byte count, then that many members, each a key
//                       and a value, in the order they are set
// A key is one of:
//   KeyAlias            a 4-byte alias index of the graph's keys
//   KeyFixed            one byte: a position among the reader's fixed keys
//   KeyShared, KeyStr   a 4-byte length and the UTF-8 bytes (shared or not)
// The objects of a converted resource (records, whose dicts and lists the
// reader makes without counting them toward the nesting bound) add:
//   Record, DataRecord  a 4-byte count, then that many members: a record's
//                       dict; the values of a DataRecord's members stand as
//                       deep as the tile data values, the others at 0
//   RecordList          a 4-byte count, then that many values
//   HeldList            a length and UTF-8 bytes, then as RecordList: the
//                       str made of them is held for the list's Held ops
//   Held                the str the enclosing HeldList holds
//   NodeId              a length and the bytes of a node id: the str of the
//                       graph's key table, or one of its own
//   KeyNodeAt           a 4-byte alias index: the id of that alias node
//   KeyNodeId           a length and the bytes of a node id, as NodeId
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "json/value_tape.hpp"

namespace brintel::json {

enum class FlatOp : std::uint8_t {
  Null,
  True,
  False,
  I64,
  U64,
  F64,
  Str,
  SharedStr,
  List,
  Dict,
  KeyAlias,
  KeyFixed,
  KeyShared,
  KeyStr,
  Record,
  DataRecord,
  RecordList,
  HeldList,
  Held,
  NodeId,
  KeyNodeAt,
  KeyNodeId,
};

// Appends ops to a string.
class FlatWriter {
 public:
  explicit FlatWriter(std::string& out) : out_(out) {}

  void op(FlatOp op) { out_.push_back(static_cast<char>(op)); }
  void op_u32(FlatOp op, std::uint32_t n) {
    char bytes[5];
    bytes[0] = static_cast<char>(op);
    std::memcpy(bytes + 1, &n, 4);
    out_.append(bytes, 5);
  }
  template <class T>
  void op_8(FlatOp op, T v) {
    static_assert(sizeof(T) == 8);
    char bytes[9];
    bytes[0] = static_cast<char>(op);
    std::memcpy(bytes + 1, &v, 8);
    out_.append(bytes, 9);
  }
  void op_text(FlatOp op, std::string_view s) {
    op_u32(op, static_cast<std::uint32_t>(s.size()));
    out_.append(s);
  }
  // A 4-byte count after an op's own payload.
  void u32(std::uint32_t n) {
    char bytes[4];
    std::memcpy(bytes, &n, 4);
    out_.append(bytes, 4);
  }
  void key_fixed(std::uint8_t i) {
    out_.push_back(static_cast<char>(FlatOp::KeyFixed));
    out_.push_back(static_cast<char>(i));
  }

 private:
  std::string& out_;
};

// Writes a value as json_to_python makes it: strs and keys of its own.
// False when the stack has no room for a value nested this deep (the run is
// then left unfinished).
[[nodiscard]] bool write_value(FlatWriter& w, const Value& v);
// Writes the value at entry `i` of a tape, moving `i` past it, as its
// objects are made from the tape: strs and keys shared with equal short
// texts. Counts its lists and dicts into `containers`. False as write_value.
[[nodiscard]] bool write_tape_value(FlatWriter& w, const ValueTape& tape, std::size_t& i, std::size_t& containers);

// Reads ops from the start of a run; every read is within the run the
// writer made.
class FlatReader {
 public:
  explicit FlatReader(std::string_view run) : p_(run.data()) {}

  FlatOp op() { return static_cast<FlatOp>(*p_++); }
  std::uint8_t byte() { return static_cast<std::uint8_t>(*p_++); }
  std::uint32_t u32() {
    std::uint32_t n;
    std::memcpy(&n, p_, 4);
    p_ += 4;
    return n;
  }
  template <class T>
  T eight() {
    static_assert(sizeof(T) == 8);
    T v;
    std::memcpy(&v, p_, 8);
    p_ += 8;
    return v;
  }
  std::string_view text() {
    const std::uint32_t n = u32();
    const std::string_view s(p_, n);
    p_ += n;
    return s;
  }
  // The place read next.
  const char* at() const { return p_; }
  // Asks for the memory some way ahead of the place read, which the reads
  // reach in order.
  void fetch_ahead() const { __builtin_prefetch(p_ + kAhead); }

 private:
  static constexpr std::size_t kAhead = 512;
  const char* p_;
};

}  // namespace brintel::json
