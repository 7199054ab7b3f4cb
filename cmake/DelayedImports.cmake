# kelvane_delay_imports(<target> DLLS <name>...)
#   Links <target> against delay-import libraries of the named system DLLs
#   (user32, shell32...) instead of their import libraries: each DLL loads
#   at the first call of one of its functions, not with the program. The
#   libraries are made from the system import libraries (their function
#   names) by dlltool, and found first under the usual names (-lshell32),
#   so every part of the program, whatever it lists, takes them.
#   Data imports cannot be delayed: a DLL whose data a part imports still
#   loads with the program. The target gets kelvane::ProgramDelayedImports()
#   (common/win/DelayedImports_win.h), the list of the descriptors, so that
#   it can bind them all at once.
include_guard(GLOBAL)

find_program(KELVANE_DLLTOOL NAMES ${KELVANE_MINGW_TRIPLE}-dlltool REQUIRED)

function(kelvane_delay_imports target)
  cmake_parse_arguments(D "" "" "DLLS" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-delayed-imports)
  set(list ${dir}/DelayedImportList_win.cpp)
  file(MAKE_DIRECTORY ${dir})
  target_sources(${target} PRIVATE ${list})
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # ld 2.40 drops the 32-bit jump thunks of dlltool's delay-import
    # libraries (their import slots stay 0): the 32-bit program keeps its
    # ordinary imports, and its list is empty.
    file(CONFIGURE OUTPUT ${list} CONTENT [=[
// Written by kelvane_delay_imports (cmake/DelayedImports.cmake): no delayed imports.
#include "common/win/DelayedImports_win.h"

std::span<const ImgDelayDescr* const> kelvane::ProgramDelayedImports() { return {}; }
]=] @ONLY)
    return()
  endif()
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
              -DSTDCALL=OFF -DOUT=${def} -P ${CMAKE_SOURCE_DIR}/cmake/delay-import-def.cmake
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
#include "common/win/DelayedImports_win.h"

@declarations@
std::span<const ImgDelayDescr* const> kelvane::ProgramDelayedImports() {
  static const ImgDelayDescr* const descriptors[] = {@references@};
  return descriptors;
}
]=] @ONLY)
  # The list names every descriptor, so every library is on the link line.
  target_link_libraries(${target} PRIVATE ${D_DLLS})
  add_custom_target(${target}-delayed-imports DEPENDS ${libraries})
  add_dependencies(${target} ${target}-delayed-imports)
  # Searched before the system folder: -l<dll> finds the delay-import library.
  target_link_options(${target} PRIVATE -L${dir})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${libraries})
endfunction()
