#pragma once
// The hand-over of requests to the handling thread: a ring of preallocated
// slots, a lock and a condition that counts them (a semaphore). Writing
// copies one whole record into a free slot or nothing at all, so a failed
// write never shifts the requests after it, and nothing is allocated on the
// faulting thread's way. No lazily made process-wide state is touched
// either (the library's semaphore makes its waiter pool on first use): a
// process ending while the handling thread first waits must not find that
// half made.
#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <condition_variable>

#include "reporter/core/flow/HandlingRequest.h"

namespace ruvex {

inline constexpr std::size_t kRequestSlots = 16;

class TRequestRing {
 public:
  // False when every slot is taken: the request is not handled and its
  // thread must not wait for it.
  bool Write(const THandlingRequest& request);
  // The oldest request, waiting up to `timeout` for one.
  std::optional<THandlingRequest> Read(std::chrono::milliseconds timeout);
  std::size_t Pending() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable filled_;
  std::array<THandlingRequest, kRequestSlots> slots_{};
  std::size_t head_ = 0;  // the oldest request
  std::size_t count_ = 0;
};

}  // namespace ruvex
