# SPDX-License-Identifier: MIT
# Hardening of what is shipped: a stack protector, fortified libc calls,
# full RELRO with immediate binding, position-independent executables.
# Included before the subdirectories, so that POSITION_INDEPENDENT_CODE links
# executables with -pie in all of them.
if(WIN32)
  # mingw-w64 keeps the stack protector and the fortified calls in libssp,
  # which every program linking hardened code then needs.
  add_link_options(-fstack-protector-strong)
else()
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
endif()

# Fortification needs optimisation (without it glibc only warns) and gets in
# the way of the sanitizers' own checks. True where the shipped code has it.
if(CORVANE_SANITIZERS)
  set(CORVANE_FORTIFIED 0)
else()
  set(CORVANE_FORTIFIED "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
endif()

# corvane_harden(target...): hardens the named shipped targets and every
# library of this project whose code ends up in them, static or object.
function(corvane_harden)
  set(todo ${ARGN})
  set(seen "")
  while(todo)
    list(POP_FRONT todo target)
    if(NOT TARGET ${target})
      continue()
    endif()
    get_target_property(aliased ${target} ALIASED_TARGET)
    if(aliased)
      set(target ${aliased})
    endif()
    get_target_property(imported ${target} IMPORTED)
    get_target_property(type ${target} TYPE)
    if(imported OR type STREQUAL "INTERFACE_LIBRARY" OR target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(links ${target} LINK_LIBRARIES)
    get_target_property(sources ${target} SOURCES)
    foreach(item IN LISTS links sources)
      if(item MATCHES "^\\$<(TARGET_OBJECTS|LINK_ONLY):([^>]+)>$")
        list(APPEND todo ${CMAKE_MATCH_2})
      elseif(TARGET ${item})
        list(APPEND todo ${item})
      endif()
    endforeach()
  endwhile()

  foreach(target IN LISTS seen)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # Some compilers predefine _FORTIFY_SOURCE at another level.
    target_compile_options(${target} PRIVATE -fstack-protector-strong
      "$<${CORVANE_FORTIFIED}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endforeach()
  foreach(target IN LISTS ARGN)
    if(WIN32)
      # PE images: address-space randomisation (64-bit) and no-execute data.
      target_link_options(${target} PRIVATE "LINKER:--dynamicbase,--nxcompat,--high-entropy-va")
    else()
      target_link_options(${target} PRIVATE "LINKER:-z,relro,-z,now")
    endif()
  endforeach()
endfunction()
