// Batches as a pipeline (util/ordered_pipeline.hpp): the pool's workers
// convert elements, each in memory of its own; the calling thread takes the
// finished elements in input order (building their Python objects) while the
// workers go on, and asks for pending signals meanwhile (with_signal_check,
// toolkit/signals.hpp): Ctrl-C stops the batch as it stops any long call.
//
// Use `run_ordered<Element>(count, convert, take)`: `take` runs on the
// calling thread, in input order (or as elements are finished, with
// TakeOrder::Finished), under the interpreter lock. The collector
// is paused while the pipeline runs. Answers how the batch ended, or nothing
// when a signal's handler raised: its exception is then set, and what the
// batch took is the caller's to drop.
#pragma once

#include <Python.h>

#include <cstddef>
#include <optional>
#include <utility>

#include "results.hpp"
#include "signals.hpp"
#include "util/ordered_pipeline.hpp"
#include "util/worker_pool.hpp"

namespace brintel::python {

using util::PipelineEnd;

template <class Element, class Convert, class Take, class Redo = util::NoRedo>
[[nodiscard]] std::optional<PipelineEnd> run_ordered(std::size_t count, Convert&& convert, Take&& take,
                                                     std::size_t most_workers = static_cast<std::size_t>(-1),
                                                     Redo redo = Redo(),
                                                     util::TakeOrder order = util::TakeOrder::Input) {
  const GcPause paused;
  return with_signal_check([&]() -> std::optional<PipelineEnd> {
    return util::run_ordered<Element>(util::worker_pool(), count, std::forward<Convert>(convert),
                                      std::forward<Take>(take), most_workers, std::move(redo), order);
  });
}

}  // namespace brintel::python
