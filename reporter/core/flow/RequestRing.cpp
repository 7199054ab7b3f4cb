/*
 * A fixed ring of kRequestSlots entries under one mutex: writers append at head plus count and the
 * reader takes from head.
 */
#include "reporter/core/flow/RequestRing.h"

namespace ruvex {

bool TRequestRing::Write(const THandlingRequest& request) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (count_ == kRequestSlots) return false;
    // With head 14 and count 3, the new request goes into slot (14+3)%16 = 1.
    slots_[(head_ + count_) % kRequestSlots] = request;
    ++count_;
  }
  // The notify comes after the lock is released, so the woken reader can take the lock at once.
  filled_.notify_one();
  return true;
}

std::optional<THandlingRequest> TRequestRing::Read(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!filled_.wait_for(hold, timeout, [this] { return count_ > 0; })) return std::nullopt;
  THandlingRequest request = slots_[head_];
  head_ = (head_ + 1) % kRequestSlots;
  --count_;
  return request;
}

std::size_t TRequestRing::Pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

}  // namespace ruvex
