#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include "common/win/Ntdll_win.h"
#include "reporter/engines/memory/ProcessMemory.h"

namespace ruvex {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
constexpr DWORD kExecutable = PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

class TSnapshot {
 public:
  explicit TSnapshot(HANDLE h) : h_(h) {}
  ~TSnapshot() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  TSnapshot(const TSnapshot&) = delete;
  TSnapshot& operator=(const TSnapshot&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

}  // namespace

std::optional<MemoryRegion> TProcessMemory::RegionAt(Address address) const {
  if (address > static_cast<Address>(UINTPTR_MAX)) return std::nullopt;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &info, sizeof info) == 0)
    return std::nullopt;
  if (info.State != MEM_COMMIT) return std::nullopt;
  MemoryRegion r;
  r.base = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
  r.size = info.RegionSize;
  r.allocationBase = reinterpret_cast<std::uintptr_t>(info.AllocationBase);
  const DWORD protect = info.Protect & 0xFF;
  r.readable = (protect & kReadable) != 0;
  r.writable = (protect & kWritable) != 0;
  r.executable = (protect & kExecutable) != 0;
  r.guard = (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0;
  return r;
}

bool TProcessMemory::Read(Address address, void* out, std::size_t size) const {
  if (size == 0) return true;
  if (address > static_cast<Address>(UINTPTR_MAX) || size - 1 > static_cast<Address>(UINTPTR_MAX) - address)
    return false;
  // Check the pages first: touching a guard page would disarm it.
  for (Address pos = address; pos < address + size;) {
    const auto region = RegionAt(pos);
    if (!region || !region->readable || region->guard) return false;
    pos = region->base + region->size;
  }
  // The pages may change between the check and the read; the system's copy
  // fails instead of faulting then.
  SIZE_T copied = 0;
  return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)),
                           out, size, &copied) &&
         copied == size;
}

namespace {

// The head of the loader's entry for a module, the same from NT 4 on (the
// structure goes on, but these fields are all the list needs).
struct TLoaderEntryHead {
  LIST_ENTRY inLoadOrder, inMemoryOrder, inInitializationOrder;
  void* base;
  void* entryPoint;
  ULONG imageSize;
  UNICODE_STRING fullName;
};
using TLoaderCallback = void(NTAPI*)(TLoaderEntryHead* module, void* context, BOOLEAN* stop);
using TEnumerateLoaded = LONG(NTAPI*)(void* reserved, TLoaderCallback callback, void* context);

struct TLoadedModules {
  std::vector<ModuleEntry> list;
  bool complete = true;
};

// Called by the loader with its lock held: nothing may unwind through it.
void NTAPI AddLoadedModule(TLoaderEntryHead* module, void* context, BOOLEAN* stop) noexcept {
  auto& modules = *static_cast<TLoadedModules*>(context);
  try {
    const std::size_t characters = module->fullName.Length / sizeof(wchar_t);
    modules.list.push_back(
        ModuleEntry{reinterpret_cast<std::uintptr_t>(module->base), module->imageSize,
                    std::u16string(reinterpret_cast<const char16_t*>(module->fullName.Buffer), characters)});
  } catch (...) {
    modules.complete = false;
    *stop = TRUE;
  }
}

// The loader's own list, walked in this process under the loader's lock:
// kernel32's enumeration reads the same list through the system's
// cross-process reads, several for each module (each a round trip to the
// server under wine), and the tool-help snapshot copies it first.
std::optional<std::vector<ModuleEntry>> LoaderListModules() {
  static const auto enumerate = kelvane::NtdllFunction<TEnumerateLoaded>("LdrEnumerateLoadedModules");
  TLoadedModules modules;
  if (!enumerate || enumerate(nullptr, AddLoadedModule, &modules) != 0 || !modules.complete) return std::nullopt;
  return std::move(modules.list);
}

// kernel32's module enumeration (from Windows 7 on): where the loader's
// enumeration is missing.
using TEnumModules = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);
using TModuleInformation = BOOL(WINAPI*)(HANDLE, HMODULE, MODULEINFO*, DWORD);

std::optional<std::vector<ModuleEntry>> EnumeratedModules() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto enumModules = reinterpret_cast<TEnumModules>(
      reinterpret_cast<void*>(kernel ? GetProcAddress(kernel, "K32EnumProcessModules") : nullptr));
  const auto moduleInformation = reinterpret_cast<TModuleInformation>(
      reinterpret_cast<void*>(kernel ? GetProcAddress(kernel, "K32GetModuleInformation") : nullptr));
  if (!enumModules || !moduleInformation) return std::nullopt;
  std::vector<HMODULE> handles(64);
  for (;;) {
    DWORD needed = 0;
    const auto bytes = static_cast<DWORD>(handles.size() * sizeof(HMODULE));
    if (!enumModules(GetCurrentProcess(), handles.data(), bytes, &needed)) return std::nullopt;
    if (needed <= bytes) {
      handles.resize(needed / sizeof(HMODULE));
      break;
    }
    handles.resize(needed / sizeof(HMODULE) + 16);  // modules may load meanwhile
  }
  std::vector<ModuleEntry> out;
  for (HMODULE handle : handles) {
    MODULEINFO info{};
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(handle, path, MAX_PATH);
    // A module unloaded since the enumeration is left out, as a snapshot would.
    if (!moduleInformation(GetCurrentProcess(), handle, &info, sizeof info) || length == 0 || length >= MAX_PATH)
      continue;
    out.push_back(ModuleEntry{reinterpret_cast<std::uintptr_t>(info.lpBaseOfDll), info.SizeOfImage,
                              std::u16string(reinterpret_cast<const char16_t*>(path), length)});
  }
  return out;
}

}  // namespace

std::vector<ModuleEntry> TProcessMemory::Modules() const {
  if (auto modules = LoaderListModules()) return std::move(*modules);
  if (auto modules = EnumeratedModules()) return std::move(*modules);
  std::vector<ModuleEntry> out;
  TSnapshot snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId()));
  if (snapshot.get() == INVALID_HANDLE_VALUE) return out;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot.get(), &entry); more; more = Module32NextW(snapshot.get(), &entry)) {
    out.push_back(ModuleEntry{reinterpret_cast<std::uintptr_t>(entry.modBaseAddr), entry.modBaseSize,
                              reinterpret_cast<const char16_t*>(entry.szExePath)});
  }
  return out;
}

}  // namespace ruvex
