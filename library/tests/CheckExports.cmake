# Compares the functions the shared library exports (nm -D --defined-only)
# with the symbols of the export catalogue, as its program lists them, and
# the functions the line interface's header declares.
find_program(NM nm REQUIRED)

# The output of a command, one list entry for each line matching `pattern`:
# the line's first group.
function(captured_lines out pattern)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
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

# "<address> T <name>": text symbols are the functions.
captured_lines(actual "^[0-9a-f]+ [TW] (.+)$" ${NM} -D --defined-only ${LIBRARY})
# "<symbol> <name> ...": the symbol comes first.
captured_lines(expected "^([^ ]+) " ${CATALOGUE})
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
