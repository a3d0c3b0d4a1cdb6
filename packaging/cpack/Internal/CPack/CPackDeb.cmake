# SPDX-License-Identifier: MIT
# CMake's own DEB generator script, then one change: a package that brings a
# `triggers` control file (activate-noawait ldconfig) gets no postinst and
# postrm calling ldconfig, which CPack otherwise writes for any shared
# library under /usr/lib and which Debian's policy replaced with the trigger.
include(${CMAKE_ROOT}/Modules/Internal/CPack/CPackDeb.cmake)
foreach(corvane_control_file IN LISTS GEN_CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA)
  get_filename_component(corvane_control_name "${corvane_control_file}" NAME)
  if(corvane_control_name STREQUAL "triggers")
    set(GEN_CPACK_DEBIAN_GENERATE_POSTINST 0)
    set(GEN_CPACK_DEBIAN_GENERATE_POSTRM 0)
  endif()
endforeach()
