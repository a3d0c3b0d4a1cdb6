# SPDX-License-Identifier: MIT
# What a Windows build installs, and its zip (`cpack` in the build tree):
#   bin/libCorvane.dll, bin/corvane.exe
#   lib/libCorvane.dll.a (import library), lib/libCorvane.def (for MSVC's lib.exe)
#   include/Corvane.h, include/corvane/line.h, include/corvane/line.hpp
#   README-Windows.txt, LICENSE
corvane_harden(Corvane corvane)

install(TARGETS Corvane
  RUNTIME DESTINATION bin
  ARCHIVE DESTINATION lib)
install(FILES ${PROJECT_BINARY_DIR}/library/libCorvane.def DESTINATION lib)
install(TARGETS corvane RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/library/include/Corvane.h DESTINATION include)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/library/include/corvane DESTINATION include)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README-Windows.txt
              ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION .)

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME windows-x86_64)
set(CPACK_STRIP_FILES ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
