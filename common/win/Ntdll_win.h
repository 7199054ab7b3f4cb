#pragma once
// Functions of ntdll that the Windows headers do not declare for linking,
// looked up by name. ntdll is in every process from its start, so the
// lookup cannot load anything; a missing function gives nullptr.
#include <windows.h>

namespace kelvane {

template <class TFunction>
TFunction NtdllFunction(const char* name) {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return reinterpret_cast<TFunction>(reinterpret_cast<void*>(ntdll ? GetProcAddress(ntdll, name) : nullptr));
}

}  // namespace kelvane
