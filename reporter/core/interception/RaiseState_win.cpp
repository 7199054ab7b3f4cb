/*
 * Keeps, per thread, the last C++ exception raised through the throw notification: its object, a
 * full copy of the register context at the raise, and the exceptions the thread was handling at
 * that moment. NoteRaise must run before the runtime throws. Later lookups answer only for that
 * same object, so each new raise on the thread replaces the one before it. The inner chain grows
 * by itself: an exception raised inside a catch inherits the chain of the one being handled,
 * newest first.
 */
#include "reporter/core/interception/RaiseState_win.h"

#include <cxxabi.h>

#include <cstring>

#include "reporter/core/interception/RuvexException.h"
#include "reporter/core/interception/ThrownException.h"
#include "reporter/core/threads/ThreadAccess_win.h"

namespace ruvex {
namespace {

struct TThreadRaise {
  const void* thrownObject = nullptr;
  TStackInformation record;
  std::vector<TInnerException> inner;
};

// One slot per thread, overwritten by every raise; only the owning thread touches it, so it needs
// no lock.
thread_local TThreadRaise tCurrentRaise;
thread_local const void* tRethrownObject = nullptr;

void Fill(TStackInformation& record, std::uintptr_t raiseAddress, const CONTEXT& context) {
  record.threadId = GetCurrentThreadId();
  record.raiseAddress = raiseAddress;
  // The whole register context is kept as raw bytes; this check guarantees the buffer can hold it.
  static_assert(sizeof(CONTEXT) <= kContextRoom);
  std::memcpy(record.context.data(), &context, sizeof context);
  record.filled = true;
}

// The exception a catch block of this thread is handling, with the ones it
// had been raised over.
std::vector<TInnerException> HandledChain() {
  const std::exception_ptr handled = std::current_exception();
  if (!handled) return {};
  TInnerException inner;
  inner.classChain = ThrownClassChain(abi::__cxa_current_exception_type());
  inner.message = ThrownMessage(handled);
  std::vector<TInnerException> chain;
  const void* object = ThrownObjectOf(handled);
  // A record exists only when the handled object is this thread's latest raise; its own inner
  // chain is then appended. Example: raising C while handling B, which was raised while handling
  // A, gives [B, A] here and C's chain becomes [B, A].
  if (const TStackInformation* record = RaiseRecordOf(object)) {
    CONTEXT raised;
    std::memcpy(&raised, record->context.data(), sizeof raised);
    inner.context = ContextFromWin(raised);
    inner.address = record->raiseAddress;
    chain = tCurrentRaise.inner;
  }
  // The handled exception goes in front, so the chain reads newest first; without a record it
  // stands alone, with no position.
  chain.insert(chain.begin(), std::move(inner));
  return chain;
}

}  // namespace

void NoteRaise(void* thrownObject, std::type_info* type, std::uintptr_t raiseAddress, const CONTEXT& context) {
  // Built before the slot is overwritten, since HandledChain finds the handled exception's record
  // in this same slot.
  std::vector<TInnerException> inner = HandledChain();
  tCurrentRaise.thrownObject = thrownObject;
  tCurrentRaise.inner = std::move(inner);
  Fill(tCurrentRaise.record, raiseAddress, context);
  // The reporter's own exceptions carry the record with them, filled once.
  void* adjusted = thrownObject;
  // Uses the runtime's own catch matching: true when a handler for RuvexException would catch the
  // thrown type, with `adjusted` moved to that base part of the object.
  if (type && typeid(RuvexException).__do_catch(type, &adjusted, 1)) {
    TStackInformation& attached = static_cast<RuvexException*>(adjusted)->AttachStackInformation();
    // A RuvexException thrown again keeps the point of its first raise, because `filled` is
    // already set.
    if (!attached.filled) Fill(attached, raiseAddress, context);
  }
}

// The runtime keeps the object as the pointer's only member.
const void* ThrownObjectOf(const std::exception_ptr& current) {
  static_assert(sizeof(std::exception_ptr) == sizeof(void*));
  const void* object = nullptr;
  // Copies the pointer's bits, which the static_assert above requires to be exactly one pointer
  // wide.
  std::memcpy(&object, &current, sizeof object);
  return object;
}

void NoteRethrow() { tRethrownObject = ThrownObjectOf(std::current_exception()); }

bool IsBeingRethrown(const std::exception_ptr& current) {
  // An identity test only: true when the current exception is the very object last passed to
  // NoteRethrow on this thread.
  return current && tRethrownObject && ThrownObjectOf(current) == tRethrownObject;
}

std::vector<TInnerException> InnerExceptionsOf(const void* thrownObject) {
  if (!thrownObject || tCurrentRaise.thrownObject != thrownObject) return {};
  return tCurrentRaise.inner;
}

const TStackInformation* RaiseRecordOf(const void* thrownObject) {
  // A matching object whose record is not Usable() still yields null.
  if (!thrownObject || tCurrentRaise.thrownObject != thrownObject || !tCurrentRaise.record.Usable()) return nullptr;
  return &tCurrentRaise.record;
}

}  // namespace ruvex
