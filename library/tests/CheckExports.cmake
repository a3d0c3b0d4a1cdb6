# Compares the functions the shared library exports (nm -D --defined-only;
# for a DLL, objdump -p) with the symbols of the export catalogue, as its
# program lists them, and the functions the line interface's header declares.
# A DLL also exports the MSVC names of the two functions of C++ linkage, and
# imports nothing but system DLLs.
#   -DLIBRARY= -DCATALOGUE= -DLINE_HEADER= [-DOBJDUMP= -DEMULATOR=]

# The output of a command, one list entry for each line matching `pattern`:
# the line's first group.
function(captured_lines out pattern)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(found "")
  foreach(line IN LISTS lines)
    if(line MATCHES "${pattern}")
      list(APPEND found "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

if(OBJDUMP)
  # The export name table: "\t[   3] KQ_MVD_ComPort_Connect".
  captured_lines(actual "^\t\\[ *[0-9]+\\] ([A-Za-z_?][^ ]*)$" ${OBJDUMP} -p ${LIBRARY})
  captured_lines(imports "^\tDLL Name: (.+)$" ${OBJDUMP} -p ${LIBRARY})
  foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "^(kernel32|msvcrt|ws2_32|advapi32|user32|ucrtbase|api-ms-win-.*)\\.dll$")
      message(FATAL_ERROR "the DLL needs ${dll}, which Windows does not have; imports: ${imports}")
    endif()
  endforeach()
else()
  find_program(NM nm REQUIRED)
  # "<address> T <name>": text symbols are the functions.
  captured_lines(actual "^[0-9a-f]+ [TW] (.+)$" ${NM} -D --defined-only ${LIBRARY})
endif()
# "<symbol> <name> ...": the symbol comes first.
captured_lines(expected "^([^ \r]+) " ${EMULATOR} ${CATALOGUE})
if(OBJDUMP)
  list(APPEND expected "?KQ_MVD_Light_Get_Baudrate@@YAHHPEAH@Z" "?KQ_MVD_Light_Get_CommMod@@YAHHPEAH@Z")
endif()
file(STRINGS ${LINE_HEADER} declarations REGEX "^CORVANE_LINE_API")
foreach(line IN LISTS declarations)
  if(line MATCHES "(corvane_[a-z_]+)\\(")
    list(APPEND expected "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT expected)

if(NOT actual STREQUAL expected)
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  message(FATAL_ERROR "exported functions differ\n  unexpected: ${extra}\n  missing: ${missing}")
endif()
list(LENGTH actual n)
message(STATUS "${n} exported functions, as expected")
