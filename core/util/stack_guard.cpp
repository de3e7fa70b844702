/*
 * Asks pthreads for the calling thread's stack bounds and stores them in a thread-local, so that
 * later checks on that thread skip the query.
 */
#include "util/stack_guard.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

namespace brintel::util {

namespace {

constexpr std::uintptr_t kMinReserve = 64 * 1024;
constexpr std::uintptr_t kMaxReserve = 1024 * 1024;

StackLimit read_limit() noexcept {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return {};
  void* addr = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || addr == nullptr || size == 0) return {};
  // An eighth of the stack, within bounds, and never more than half of it.
  const auto whole = static_cast<std::uintptr_t>(size);
  // A stack of 8 MiB keeps 1 MiB free; one of 256 KiB keeps 64 KiB, its eighth of 32 KiB being
  // raised to the minimum; one of 100 KiB keeps 50 KiB, its half.
  const std::uintptr_t reserve = std::min(std::clamp(whole / 8, kMinReserve, kMaxReserve), whole / 2);
  return StackLimit{reinterpret_cast<std::uintptr_t>(addr), reserve};
}

}  // namespace

constinit thread_local ThreadStackLimit t_stack_limit;

StackLimit read_stack_limit() noexcept {
  ThreadStackLimit& t = t_stack_limit;
  t.limit = read_limit();
  // Set even when the bounds could not be read, so a failed query is not repeated on each check.
  t.read = true;
  return t.limit;
}

}  // namespace brintel::util
