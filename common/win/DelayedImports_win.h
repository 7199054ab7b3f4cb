#pragma once
// DLLs a program imports with delay (kelvane_delay_imports): each loads at
// the first call of one of its functions. ResolveProgramDelayedImports loads
// them all and binds every function at once, for code that must not load a
// DLL later (an enabled crash reporter handles faults that may hold the
// loader's lock or have broken the heap).
namespace kelvane {

// Written for each program by kelvane_delay_imports (cmake/DelayedImports.cmake).
void ResolveProgramDelayedImports();

}  // namespace kelvane
