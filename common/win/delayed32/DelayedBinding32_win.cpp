// The 32-bit program's binding of delay-imported functions (the stubs come
// from cmake/delay-stubs-i686.py): the first call of a function loads its
// DLL, writes the function's address into its slot and goes on there.
#include <windows.h>

#include <cstdint>

#include "common/win/DelayedImports_win.h"

namespace {

// What a stub hands over; the linker gathers all of them between the two
// markers below (grouped sections are sorted by the name after the "$").
struct TDelayedImport {
  FARPROC* slot;
  const char* function;
  const char* dll;
};

__attribute__((section(".rdata$kdelay$a"), used)) const TDelayedImport kFirstMarker{};
__attribute__((section(".rdata$kdelay$z"), used)) const TDelayedImport kLastMarker{};

// Delay-load failures are reported as the system's delay loader reports
// them: an exception with the module or procedure "not found" code.
constexpr DWORD kModuleNotFound = 0xC06D007E;
constexpr DWORD kProcedureNotFound = 0xC06D007F;

FARPROC Bind(const TDelayedImport& import) {
  HMODULE dll = GetModuleHandleA(import.dll);
  if (!dll) dll = LoadLibraryA(import.dll);
  if (!dll) {
    ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(import.dll);
    RaiseException(kModuleNotFound, 0, 1, &argument);
    return nullptr;
  }
  const FARPROC function = GetProcAddress(dll, import.function);
  if (!function) {
    ULONG_PTR argument = reinterpret_cast<ULONG_PTR>(import.function);
    RaiseException(kProcedureNotFound, 0, 1, &argument);
    return nullptr;
  }
  *import.slot = function;
  return function;
}

}  // namespace

extern "C" FARPROC __stdcall KelvaneBindDelayedImport(const TDelayedImport* import) { return Bind(*import); }

// The stubs jump here with their entry on the stack, above the caller's
// return address and arguments: the caller's registers are kept, the
// function is bound, and the call goes on to it as if made directly.
__asm__(
    ".text\n"
    ".globl ___kelvane_delayed_bind\n"
    "___kelvane_delayed_bind:\n"
    "  pushl %ecx\n"
    "  pushl %edx\n"
    "  pushl 8(%esp)\n"
    "  call _KelvaneBindDelayedImport@4\n"
    "  popl %edx\n"
    "  popl %ecx\n"
    "  addl $4, %esp\n"
    "  jmp *%eax\n");

void kelvane::ResolveProgramDelayedImports() {
  // Walked by address: the entries lie between two distinct objects.
  const auto first = reinterpret_cast<std::uintptr_t>(&kFirstMarker) + sizeof(TDelayedImport);
  const auto last = reinterpret_cast<std::uintptr_t>(&kLastMarker);
  for (std::uintptr_t at = first; at + sizeof(TDelayedImport) <= last; at += sizeof(TDelayedImport)) {
    const auto* import = reinterpret_cast<const TDelayedImport*>(at);
    if (import->slot) Bind(*import);
  }
}
