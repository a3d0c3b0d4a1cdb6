# SPDX-License-Identifier: MIT
# What `cmake --install` puts where: the library with its SONAME, the chief
# header and the line interface's headers, a CMake package (Corvane::Corvane) and a pkg-config file, the two
# tools (the gateway with its man page, systemd unit and example config when
# libmodbus is there), the dialog program with its desktop entry, the Python module and the
# documentation.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS Corvane EXPORT CorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/library/include/Corvane.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/library/include/corvane/line.h
  ${PROJECT_SOURCE_DIR}/library/include/corvane/line.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvane)

set(CORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvane)
install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION ${CORVANE_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/CorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CorvaneConfig.cmake INSTALL_DESTINATION ${CORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/CorvaneConfig.cmake ${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake
  DESTINATION ${CORVANE_CMAKE_DIR})

# Relative to the .pc file, so that the tree works in any prefix it is installed to.
file(RELATIVE_PATH CORVANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/corvane.pc.in ${PROJECT_BINARY_DIR}/corvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/corvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Programs find the library next to them in any prefix, not only in /usr.
set(CORVANE_PROGRAMS corvane corvane-sim)
if(TARGET KQ_Vorn_Control)
  list(APPEND CORVANE_PROGRAMS KQ_Vorn_Control)
endif()
if(TARGET corvane-gateway)
  list(APPEND CORVANE_PROGRAMS corvane-gateway)
endif()
set_target_properties(${CORVANE_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
# Everything shipped, with the code linked into it (cmake/Hardening.cmake).
corvane_harden(Corvane ${CORVANE_PROGRAMS})
install(TARGETS ${CORVANE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/corvane/corvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads completions/<command> when the command is first completed.
install(FILES ${PROJECT_SOURCE_DIR}/tools/corvane/corvane.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME corvane)

if(TARGET corvane-gateway)
  set(CORVANE_GATEWAY_DIR ${PROJECT_SOURCE_DIR}/tools/corvane-gateway)
  install(FILES ${CORVANE_GATEWAY_DIR}/corvane-gateway.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
  install(FILES ${CORVANE_GATEWAY_DIR}/gateway.conf.example
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvane)
  # The systemd unit (not enabled), naming the daemon where the prefix of
  # this install puts it: cpack installs into /usr whatever was configured.
  install(CODE "
    file(READ [[${CORVANE_GATEWAY_DIR}/corvane-gateway.service]] unit)
    string(REPLACE /usr/bin/ \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\" unit \"\${unit}\")
    file(WRITE [[${PROJECT_BINARY_DIR}/install-unit/corvane-gateway.service]] \"\${unit}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
      FILES [[${PROJECT_BINARY_DIR}/install-unit/corvane-gateway.service]])")
endif()

if(TARGET KQ_Vorn_Control)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/KQ_Vorn_Control.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/KQ_Vorn_Control.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/docs/hardware.md ${PROJECT_SOURCE_DIR}/docs/protocol.md
  ${PROJECT_SOURCE_DIR}/docs/lines.md ${PROJECT_SOURCE_DIR}/docs/gateway.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvane)

# Debian's python3 looks in lib/python3/dist-packages under /usr and /usr/local.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/corvane DESTINATION lib/python3/dist-packages
  PATTERN __pycache__ EXCLUDE)

find_program(CORVANE_PKG_CONFIG pkg-config)
if(CORVANE_BUILD_TESTS AND NOT CORVANE_PKG_CONFIG)
  message(STATUS "pkg-config not found: the install test is not registered")
elseif(CORVANE_BUILD_TESTS)
  # Installs the built tree into a temporary prefix, checks the binaries'
  # hardening and builds a C and a C++ program against it, through
  # find_package and through pkg-config.
  set(CORVANE_CONSUMER_FLAGS "")
  if(CORVANE_SANITIZERS)
    set(CORVANE_CONSUMER_FLAGS "-fsanitize=${CORVANE_SANITIZERS}")
  endif()
  add_test(NAME corvane_install
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/tests/install-test.sh ${PROJECT_BINARY_DIR}
            ${CMAKE_CURRENT_LIST_DIR}/tests/consumer "${CORVANE_CONSUMER_FLAGS}")
  # The consumers use the project's compilers, so that sanitizer runtimes match.
  set_tests_properties(corvane_install PROPERTIES TIMEOUT 120
    ENVIRONMENT "CC=${CMAKE_C_COMPILER};CXX=${CMAKE_CXX_COMPILER};CORVANE_FORTIFIED=${CORVANE_FORTIFIED}")
endif()
