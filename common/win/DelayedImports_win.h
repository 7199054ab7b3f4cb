#pragma once
// DLLs a program imports with delay (kelvane_delay_imports): each loads at
// the first call of one of its functions. ResolveDelayedImports loads them
// all and binds every function at once, for code that must not load a DLL
// later (an enabled crash reporter handles faults that may hold the
// loader's lock or have broken the heap).
#include <windows.h>
#include <delayimp.h>

#include <span>

extern "C" IMAGE_DOS_HEADER __ImageBase;
// The runtime's binder of one delay-imported function (libmingwex).
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot);

namespace kelvane {

// The program's delay-import descriptors, as kelvane_delay_imports lists them.
std::span<const ImgDelayDescr* const> ProgramDelayedImports();

inline void ResolveDelayedImports(std::span<const ImgDelayDescr* const> descriptors) {
  auto* const base = reinterpret_cast<BYTE*>(&__ImageBase);
  for (const ImgDelayDescr* descriptor : descriptors) {
    if (!(descriptor->grAttrs & dlattrRva)) continue;  // dlltool writes relative addresses only
    auto* slot = reinterpret_cast<FARPROC*>(base + descriptor->rvaIAT);
    auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->rvaINT);
    for (; name->u1.AddressOfData != 0; ++name, ++slot) __delayLoadHelper2(descriptor, slot);
  }
}

}  // namespace kelvane
