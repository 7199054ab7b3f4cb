// The live process reader against the real system (runs under wine64).
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include "reporter/engines/memory/ProcessMemory.h"
#include "reporter/engines/memory/MemoryChecks.h"

namespace ruvex {
namespace {

Address AddressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(ProcessMemory, ReadsCommittedMemoryAndRefusesTheRest) {
  const TProcessMemory memory;
  static const char text[] = "readable";
  char copy[sizeof text] = {};
  EXPECT_TRUE(memory.Read(AddressOf(text), copy, sizeof text));
  EXPECT_STREQ(copy, text);

  // A reserved page, a guard page and a no-access page are not read.
  char* reserved = static_cast<char*>(VirtualAlloc(nullptr, 3 * 4096, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_TRUE(reserved);
  VirtualAlloc(reserved, 4096, MEM_COMMIT, PAGE_READWRITE);
  VirtualAlloc(reserved + 4096, 4096, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD);
  reserved[10] = 42;
  char byte = 0;
  EXPECT_TRUE(memory.Read(AddressOf(reserved + 10), &byte, 1));
  EXPECT_EQ(byte, 42);
  EXPECT_FALSE(memory.Read(AddressOf(reserved + 4000), copy, 200));  // runs into the guard page
  EXPECT_FALSE(memory.Read(AddressOf(reserved + 2 * 4096), &byte, 1));
  EXPECT_FALSE(memory.RegionAt(AddressOf(reserved + 2 * 4096)));
  EXPECT_TRUE(IsReadableRange(memory, AddressOf(reserved), 4096));
  EXPECT_FALSE(IsReadableRange(memory, AddressOf(reserved), 4097));
  EXPECT_FALSE(IsReadableRange(memory, AddressOf(reserved + 4096), 1));
  EXPECT_TRUE(IsReadableRange(AddressOf(reserved), 16));
  EXPECT_FALSE(IsReadableRange(AddressOf(reserved + 2 * 4096), 16));
  EXPECT_FALSE(memory.Read(0, &byte, 1));
  // The guard page is still armed: the check did not touch it.
  MEMORY_BASIC_INFORMATION info{};
  VirtualQuery(reserved + 4096, &info, sizeof info);
  EXPECT_TRUE(info.Protect & PAGE_GUARD);
  VirtualFree(reserved, 0, MEM_RELEASE);
}

// The module list is the system's own snapshot of this process, in its order.
TEST(ProcessMemory, ListsTheModulesTheSystemSnapshotLists) {
  HMODULE loaded = LoadLibraryW(L"version.dll");  // one loaded late, too
  ASSERT_TRUE(loaded);
  std::vector<ModuleEntry> expected;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
    expected.push_back({AddressOf(entry.modBaseAddr), entry.modBaseSize, reinterpret_cast<const char16_t*>(entry.szExePath)});
  CloseHandle(snapshot);

  const std::vector<ModuleEntry> modules = TProcessMemory().Modules();
  ASSERT_EQ(modules.size(), expected.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    EXPECT_EQ(modules[i].base, expected[i].base) << i;
    EXPECT_EQ(modules[i].size, expected[i].size) << i;
    EXPECT_EQ(modules[i].fileName, expected[i].fileName) << i;
  }
  EXPECT_EQ(modules.front().base, AddressOf(GetModuleHandleW(nullptr)));
  EXPECT_TRUE(TProcessMemory().ModuleAt(AddressOf(loaded) + 0x10));
  FreeLibrary(loaded);
}

}  // namespace
}  // namespace ruvex
