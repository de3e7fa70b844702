// Makes the objects of a run of json/flat_objects.hpp on the thread that
// holds the interpreter lock, reading the run once from its start and no
// other memory of the thread that wrote it.
#pragma once

#include <Python.h>

#include <string_view>

#include "graph_keys.hpp"
#include "json/flat_objects.hpp"
#include "toolkit.hpp"

namespace brintel::python {

class FlatRunObjects {
 public:
  // `fixed`: the strs of the keys KeyFixed names by position; `keys`: the
  // graph's key table (aliases, node ids); `data_depth`: how many containers
  // deep the values of a DataRecord's members stand.
  FlatRunObjects(std::string_view run, const graph_keys::GraphKeys& keys, PyObject* const* fixed, int data_depth = 0)
      : r_(run), keys_(keys), fixed_(fixed), data_depth_(data_depth), limit_(util::stack_limit()) {}

  // The value at the reader's place, standing `depth` containers deep; null
  // with an exception set on failure. Lists and dicts count toward the
  // nesting bound, records do not.
  [[nodiscard]] PyObject* value(int depth);

 private:
  // A list standing `depth` deep, its items one deeper; a dict standing
  // `depth` deep, its member values `value_depth` deep. Counted toward the
  // nesting bound when `counted` (records are not).
  PyObject* list(int depth, bool counted);
  PyObject* dict(int depth, int value_depth, bool counted);
  PyObject* key();
  PyObject* node_id(std::string_view id);

  json::FlatReader r_;
  const graph_keys::GraphKeys& keys_;
  PyObject* const* fixed_;
  const int data_depth_;
  const util::StackLimit limit_;
  PyObject* held_ = nullptr;  // borrowed from the HeldList being made
};

}  // namespace brintel::python

namespace brintel::python {

// The objects of a resource's run (resources/conversion/resource_run.hpp):
// what conversions::converted_resource_objects makes of the resource with
// keys in ascending byte order, its tile data values standing `data_depth`
// containers deep. Null with an exception set on failure.
[[nodiscard]] PyObject* resource_run_objects(std::string_view run, const graph_keys::GraphKeys& keys, int data_depth);

}  // namespace brintel::python
