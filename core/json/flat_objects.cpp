/*
 * Flattens a JSON value into the op run of a FlatWriter by walking it depth first, from either a
 * Value tree or a ValueTape. Both walks write a container's op and element count before its
 * contents, so no closing op is needed. Scalars end the recursion; a false from a nested call
 * passes straight up, and the bytes already appended stay in the output.
 */
#include "json/flat_objects.hpp"

#include "util/stack_guard.hpp"

namespace brintel::json {

bool write_value(FlatWriter& w, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      w.op(FlatOp::Null);
      return true;
    case Value::Kind::Bool:
      w.op(*v.as_bool() ? FlatOp::True : FlatOp::False);
      return true;
    case Value::Kind::U64:
      w.op_8(FlatOp::U64, *v.as_u64());
      return true;
    case Value::Kind::I64:
      w.op_8(FlatOp::I64, *v.as_i64());
      return true;
    case Value::Kind::F64:
      w.op_8(FlatOp::F64, *v.as_f64());
      return true;
    case Value::Kind::String:
      w.op_text(FlatOp::Str, *v.as_string());
      return true;
    case Value::Kind::Array: {
      // Checked before the op is written, since only containers recurse; a refused list adds no
      // bytes of its own.
      if (!util::stack_room()) return false;
      const Array& a = *v.as_array();
      w.op_u32(FlatOp::List, static_cast<std::uint32_t>(a.size()));
      for (const Value& item : a)
        if (!write_value(w, item)) return false;
      return true;
    }
    case Value::Kind::Object: {
      if (!util::stack_room()) return false;
      const Object& o = *v.as_object();
      w.op_u32(FlatOp::Dict, static_cast<std::uint32_t>(o.size()));
      for (const Member& m : o) {
        w.op_text(FlatOp::KeyStr, m.key);
        if (!write_value(w, m.value)) return false;
      }
      return true;
    }
  }
  return false;
}

bool write_tape_value(FlatWriter& w, const ValueTape& tape, std::size_t& i, std::size_t& containers) {
  using Kind = ValueTape::Entry::Kind;
  // Steps past this entry at once, so `i` already stands on a container's first child when its
  // loop begins.
  const ValueTape::Entry& e = tape.entry(i++);
  switch (e.kind) {
    case Kind::Null:
      w.op(FlatOp::Null);
      return true;
    case Kind::True:
      w.op(FlatOp::True);
      return true;
    case Kind::False:
      w.op(FlatOp::False);
      return true;
    case Kind::I64:
      w.op_8(FlatOp::I64, e.i64);
      return true;
    case Kind::U64:
      w.op_8(FlatOp::U64, e.u64);
      return true;
    case Kind::F64:
      w.op_8(FlatOp::F64, e.f64);
      return true;
    case Kind::String:
      w.op_text(FlatOp::SharedStr, tape.text(e));
      return true;
    case Kind::Array:
      if (!util::stack_room()) return false;
      ++containers;
      w.op_u32(FlatOp::List, e.count);
      // `count` is of direct children, not entries: each call moves `i` past a whole nested value.
      for (std::uint32_t k = 0; k < e.count; ++k)
        if (!write_tape_value(w, tape, i, containers)) return false;
      return true;
    case Kind::Object:
      if (!util::stack_room()) return false;
      ++containers;
      w.op_u32(FlatOp::Dict, e.count);
      for (std::uint32_t k = 0; k < e.count; ++k) {
        // A key takes an entry of its own, outside `count`: {"a":1,"b":2} has count 2 but moves
        // `i` by 5.
        w.op_text(FlatOp::KeyShared, tape.text(tape.entry(i++)));
        if (!write_tape_value(w, tape, i, containers)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace brintel::json
