# Writes a module-definition file naming every function that a system
# import library imports (by its code thunks: data imports cannot be
# delayed), for dlltool --output-delaylib.
#   cmake -DNM=<nm> -DIMPORT_LIB=<libx.a> -DDLL=<x.dll> -DOUT=<x.def> -P delay-import-def.cmake
# (64-bit import libraries: their names carry no leading underscore)
execute_process(COMMAND ${NM} -g --defined-only ${IMPORT_LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${IMPORT_LIB}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ T [^\n]+" thunks "${symbols}")
set(exports "")
foreach(line IN LISTS thunks)
  string(REGEX REPLACE "^[0-9a-fA-F]+ T " "" name "${line}")
  string(APPEND exports "  ${name}\n")
endforeach()
file(WRITE ${OUT} "LIBRARY \"${DLL}\"\nEXPORTS\n${exports}")
