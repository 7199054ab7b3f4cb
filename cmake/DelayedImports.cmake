# kelvane_delay_imports(<target> DLLS <name>...)
#   Links <target> against delay-import libraries of the named system DLLs
#   (user32, shell32...) instead of their import libraries: each DLL loads
#   at the first call of one of its functions, not with the program. The
#   libraries are made from the system import libraries (their function
#   names), and found first under the usual names (-lshell32), so every
#   part of the program, whatever it lists, takes them. 64-bit: dlltool's
#   delay-import libraries, bound by the runtime's helper. 32-bit: ld 2.40
#   drops the jump stubs of dlltool's 32-bit ones, so delay-stubs-i686.py
#   writes libraries of plain stubs, bound by delayed32/DelayedBinding32_win.cpp.
#   Data imports cannot be delayed: a DLL whose data a part imports still
#   loads with the program. The target gets
#   kelvane::ResolveProgramDelayedImports() (common/win/DelayedImports_win.h),
#   which binds them all at once.
include_guard(GLOBAL)

find_program(KELVANE_DLLTOOL NAMES ${KELVANE_MINGW_TRIPLE}-dlltool REQUIRED)

function(kelvane_delay_imports target)
  cmake_parse_arguments(D "" "" "DLLS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-delayed-imports)
  set(list ${dir}/DelayedImportList_win.cpp)
  file(MAKE_DIRECTORY ${dir})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    kelvane_delay_imports_32(${target} ${dir} ${D_DLLS})
    return()
  endif()
  target_sources(${target} PRIVATE ${list})
  set(libraries "")
  set(declarations "")
  set(references "")
  foreach(dll IN LISTS D_DLLS)
    find_library(import_${dll} NAMES lib${dll}.a REQUIRED NO_CACHE)
    set(def ${dir}/${dll}.def)
    set(library ${dir}/lib${dll}.a)
    add_custom_command(OUTPUT ${library}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DIMPORT_LIB=${import_${dll}} -DDLL=${dll}.dll
              -DOUT=${def} -P ${CMAKE_SOURCE_DIR}/cmake/delay-import-def.cmake
      # Run in the folder: the descriptor's symbol is named after the output (lib<dll>.a).
      COMMAND ${KELVANE_DLLTOOL} --input-def ${dll}.def --dllname ${dll}.dll --output-delaylib lib${dll}.a
      WORKING_DIRECTORY ${dir}
      DEPENDS ${import_${dll}} ${CMAKE_SOURCE_DIR}/cmake/delay-import-def.cmake
      COMMENT "Delay-import library of ${dll}.dll"
      VERBATIM)
    list(APPEND libraries ${library})
    string(APPEND declarations
           "extern \"C\" const ImgDelayDescr delayed_${dll} __asm__(\"__DELAY_IMPORT_DESCRIPTOR_lib${dll}_a\");\n")
    string(APPEND references "&delayed_${dll}, ")
  endforeach()
  file(CONFIGURE OUTPUT ${list} CONTENT [=[
// Written by kelvane_delay_imports (cmake/DelayedImports.cmake).
#include <windows.h>
#include <delayimp.h>

#include "common/win/DelayedImports_win.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;
// The runtime's binder of one delay-imported function (libmingwex).
extern "C" FARPROC WINAPI __delayLoadHelper2(PCImgDelayDescr descriptor, FARPROC* slot);

@declarations@
void kelvane::ResolveProgramDelayedImports() {
  static const ImgDelayDescr* const descriptors[] = {@references@};
  auto* const base = reinterpret_cast<BYTE*>(&__ImageBase);
  for (const ImgDelayDescr* descriptor : descriptors) {
    if (!(descriptor->grAttrs & dlattrRva)) continue;  // dlltool writes relative addresses only
    auto* slot = reinterpret_cast<FARPROC*>(base + descriptor->rvaIAT);
    auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + descriptor->rvaINT);
    for (; name->u1.AddressOfData != 0; ++name, ++slot) __delayLoadHelper2(descriptor, slot);
  }
}
]=] @ONLY)
  # The list names every descriptor, so every library is on the link line.
  kelvane_link_delay_libraries(${target} ${dir} "${libraries}" ${D_DLLS})
endfunction()

# Links <target> with the libraries in <dir> under the DLLs' usual names,
# searched before the system folder (-l<dll> finds the delay-import library),
# and builds them first.
function(kelvane_link_delay_libraries target dir libraries)
  target_link_libraries(${target} PRIVATE ${ARGN})
  add_custom_target(${target}-delayed-imports DEPENDS ${libraries})
  add_dependencies(${target} ${target}-delayed-imports)
  target_link_options(${target} PRIVATE -L${dir})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${libraries})
endfunction()

# The 32-bit half: one library of stubs per DLL, the binder beside them.
function(kelvane_delay_imports_32 target dir)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  find_program(KELVANE_AS NAMES ${KELVANE_MINGW_TRIPLE}-as REQUIRED)
  set(libraries "")
  foreach(dll IN LISTS ARGN)
    find_library(import_${dll} NAMES lib${dll}.a REQUIRED NO_CACHE)
    set(library ${dir}/lib${dll}.a)
    add_custom_command(OUTPUT ${library}
      COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/delay-stubs-i686.py --nm ${CMAKE_NM} --as ${KELVANE_AS}
              --ar ${CMAKE_AR} --import-lib ${import_${dll}} --dll ${dll}.dll --out ${library}
      DEPENDS ${import_${dll}} ${CMAKE_SOURCE_DIR}/cmake/delay-stubs-i686.py
      COMMENT "Delay-import stubs of ${dll}.dll"
      VERBATIM)
    list(APPEND libraries ${library})
  endforeach()
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/common/win/delayed32/DelayedBinding32_win.cpp)
  kelvane_link_delay_libraries(${target} ${dir} "${libraries}" ${ARGN})
endfunction()
