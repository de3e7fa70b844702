// Batches as a pipeline (util/ordered_pipeline.hpp): the pool's workers
// convert elements, each in memory of its own; the calling thread takes the
// finished elements in input order (building their Python objects) while the
// workers go on, and watches for signals meanwhile through a SignalCheck
// (toolkit/signals.hpp) installed on the calling thread for the length of
// its part.
//
// Use `run_ordered<Element>(count, convert, take)`: `take` runs on the
// calling thread, in input order (or as elements are finished, with
// TakeOrder::Finished), under the interpreter lock. The collector
// is paused while the pipeline runs.
#pragma once

#include <Python.h>

#include <cstddef>
#include <utility>

#include "results.hpp"
#include "signals.hpp"
#include "util/ordered_pipeline.hpp"
#include "util/worker_pool.hpp"

namespace brintel::python {

using util::PipelineEnd;

template <class Element, class Convert, class Take, class Redo = util::NoRedo>
PipelineEnd run_ordered(std::size_t count, Convert&& convert, Take&& take,
                        std::size_t most_workers = static_cast<std::size_t>(-1), Redo redo = Redo(),
                        util::TakeOrder order = util::TakeOrder::Input) {
  const GcPause paused;
  return util::run_ordered<Element, SignalCheck>(util::worker_pool(), count, std::forward<Convert>(convert),
                                                 std::forward<Take>(take), most_workers, std::move(redo), order);
}

}  // namespace brintel::python
