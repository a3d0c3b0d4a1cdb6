# SPDX-License-Identifier: MIT
# What `cmake --install` puts where: the library with its SONAME, the chief
# header and the line interface's headers, a CMake package (Corvane::Corvane) and a pkg-config file, the two
# tools (the gateway with its man page, systemd unit and example config when
# libmodbus is there), the dialog program with its desktop entry, the Python module and the
# documentation.
#
# Each rule names the component, and so the Debian package, it belongs to
# (cmake/Packaging.cmake): runtime (libcorvane1), dev (libcorvane-dev),
# tools (corvane-tools), gateway (corvane-gateway), dialog (kq-vorn-control)
# and python (python3-corvane). What only a package needs (its copyright,
# changelog and lintian overrides) is EXCLUDE_FROM_ALL, so a plain
# `cmake --install` leaves it out.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# corvane_strip_comment(DIR TARGET COMPONENT): a stripped install (cpack's)
# also loses the compilers' .comment notes, as Debian's strip step does.
function(corvane_strip_comment dir target component)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND [[${CMAKE_OBJCOPY}]] --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/$<TARGET_FILE_NAME:${target}>\")
    endif()" COMPONENT ${component})
endfunction()

install(TARGETS Corvane EXPORT CorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
corvane_strip_comment(${CMAKE_INSTALL_LIBDIR} Corvane runtime)
install(FILES ${PROJECT_SOURCE_DIR}/library/include/Corvane.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/library/include/corvane/line.h
  ${PROJECT_SOURCE_DIR}/library/include/corvane/line.hpp
  ${PROJECT_SOURCE_DIR}/library/include/corvane/facts.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvane COMPONENT dev)

set(CORVANE_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvane)
install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION ${CORVANE_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/CorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CorvaneConfig.cmake INSTALL_DESTINATION ${CORVANE_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/CorvaneConfig.cmake ${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake
  DESTINATION ${CORVANE_CMAKE_DIR} COMPONENT dev)
# The same package in the build tree (find_package with Corvane_DIR set to
# it), the library and headers where the build has them.
export(EXPORT CorvaneTargets NAMESPACE Corvane:: FILE ${PROJECT_BINARY_DIR}/CorvaneTargets.cmake)

# corvane_install_configured(SOURCE DESTINATION COMPONENT [VAR VALUE]...):
# installs SOURCE with @CMAKE_INSTALL_PREFIX@ and the named variables
# replaced when it is installed, so that the file names the prefix it went
# to (`--prefix`, or /usr for cpack), not the one configured.
function(corvane_install_configured source destination component)
  get_filename_component(name ${source} NAME)
  string(REGEX REPLACE "\\.in$" "" name ${name})
  set(values "")
  while(ARGN)
    list(POP_FRONT ARGN var value)
    string(APPEND values "set(${var} [[${value}]])\n")
  endwhile()
  install(CODE "${values}
    configure_file([[${source}]] [[${PROJECT_BINARY_DIR}/install-configured/${name}]] @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${destination}\" TYPE FILE
      FILES [[${PROJECT_BINARY_DIR}/install-configured/${name}]])" COMPONENT ${component})
endfunction()

# The prefix written out: pkg-config drops -I/usr/include and the multiarch
# -L it knows as system directories only when it sees them as they are.
corvane_install_configured(${CMAKE_CURRENT_LIST_DIR}/corvane.pc.in ${CMAKE_INSTALL_LIBDIR}/pkgconfig dev
  CMAKE_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR} CMAKE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}
  PROJECT_VERSION ${PROJECT_VERSION})

# Man pages and changelogs go in compressed (gzip -9n: no name or time
# stamp in them, so the same sources give the same bytes).
set(CORVANE_GZ_DIR ${PROJECT_BINARY_DIR}/gz)
set(CORVANE_GZ_FILES "")
# corvane_gz(VAR SOURCE [NAME]): VAR is SOURCE compressed into the build tree.
function(corvane_gz var source)
  get_filename_component(name ${source} NAME)
  if(ARGC GREATER 2)
    set(name ${ARGV2})
  endif()
  set(out ${CORVANE_GZ_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${source} ${out}
    DEPENDS ${source} VERBATIM)
  set(CORVANE_GZ_FILES ${CORVANE_GZ_FILES} ${out} PARENT_SCOPE)
  set(${var} ${out} PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${CORVANE_GZ_DIR})

# Programs find the library next to them in any prefix, not only in /usr;
# where the library goes to a directory the loader searches anyway (/usr for
# the packages), they carry no search path, as Debian's policy asks.
set(CORVANE_PROGRAMS corvane corvane-sim)
if(TARGET KQ_Vorn_Control)
  list(APPEND CORVANE_PROGRAMS KQ_Vorn_Control)
endif()
if(TARGET corvane-gateway)
  list(APPEND CORVANE_PROGRAMS corvane-gateway)
endif()
if(NOT CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
  set_target_properties(${CORVANE_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()
# Everything shipped, with the code linked into it (cmake/Hardening.cmake).
corvane_harden(Corvane ${CORVANE_PROGRAMS})
# corvane_install_program(TARGET COMPONENT)
function(corvane_install_program target component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  corvane_strip_comment(${CMAKE_INSTALL_BINDIR} ${target} ${component})
endfunction()
corvane_install_program(corvane tools)
corvane_install_program(corvane-sim tools)
corvane_gz(corvane_1 ${PROJECT_SOURCE_DIR}/tools/corvane/corvane.1)
corvane_gz(corvane_sim_1 ${PROJECT_SOURCE_DIR}/tools/corvane-sim/corvane-sim.1)
install(FILES ${corvane_1} ${corvane_sim_1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
# bash-completion loads completions/<command> when the command is first completed.
install(FILES ${PROJECT_SOURCE_DIR}/tools/corvane/corvane.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME corvane COMPONENT tools)

if(TARGET corvane-gateway)
  set(CORVANE_GATEWAY_DIR ${PROJECT_SOURCE_DIR}/tools/corvane-gateway)
  corvane_install_program(corvane-gateway gateway)
  corvane_gz(corvane_gateway_8 ${CORVANE_GATEWAY_DIR}/corvane-gateway.8)
  install(FILES ${corvane_gateway_8} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT gateway)
  install(FILES ${CORVANE_GATEWAY_DIR}/gateway.conf.example
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvane COMPONENT gateway)
  # The systemd unit (not enabled), naming the daemon where the prefix of
  # this install puts it: cpack installs into /usr whatever was configured.
  install(CODE "
    file(READ [[${CORVANE_GATEWAY_DIR}/corvane-gateway.service]] unit)
    string(REPLACE /usr/bin/ \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\" unit \"\${unit}\")
    file(WRITE [[${PROJECT_BINARY_DIR}/install-unit/corvane-gateway.service]] \"\${unit}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\" TYPE FILE
      FILES [[${PROJECT_BINARY_DIR}/install-unit/corvane-gateway.service]])" COMPONENT gateway)
endif()

if(TARGET KQ_Vorn_Control)
  corvane_install_program(KQ_Vorn_Control dialog)
  corvane_gz(kq_vorn_control_1 ${PROJECT_SOURCE_DIR}/examples/KQ_Vorn_Control/KQ_Vorn_Control.1)
  install(FILES ${kq_vorn_control_1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT dialog)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/KQ_Vorn_Control.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT dialog)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/KQ_Vorn_Control.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT dialog)
endif()

# The guides, each with the package it is about. The licence is in every
# package's copyright file; this copy is for plain installs only.
set(CORVANE_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/corvane)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/lines.md
  ${PROJECT_SOURCE_DIR}/docs/packaging.md DESTINATION ${CORVANE_DOC_DIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/hardware.md ${PROJECT_SOURCE_DIR}/docs/protocol.md
  ${PROJECT_SOURCE_DIR}/docs/simulator.md ${PROJECT_SOURCE_DIR}/docs/performance.md
  DESTINATION ${CORVANE_DOC_DIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/docs/python.md DESTINATION ${CORVANE_DOC_DIR} COMPONENT python)
if(TARGET corvane-gateway)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/gateway.md ${PROJECT_SOURCE_DIR}/docs/web.md DESTINATION ${CORVANE_DOC_DIR} COMPONENT gateway)
endif()
if(TARGET KQ_Vorn_Control)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/dialog.md ${PROJECT_SOURCE_DIR}/docs/screenshot.png
    DESTINATION ${CORVANE_DOC_DIR} COMPONENT dialog)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CORVANE_DOC_DIR} COMPONENT licence)

# Debian's python3 looks in lib/python3/dist-packages under /usr and /usr/local.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/corvane DESTINATION lib/python3/dist-packages
  COMPONENT python PATTERN __pycache__ EXCLUDE)

# What each package carries of its own: /usr/share/doc/<package>/copyright
# and changelog.gz, and the lintian overrides packaging/<package>/ has.
corvane_gz(corvane_changelog ${PROJECT_SOURCE_DIR}/packaging/changelog)
# corvane_package_files(COMPONENT PACKAGE)
function(corvane_package_files component package)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${corvane_changelog}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  set(overrides ${PROJECT_SOURCE_DIR}/packaging/${package}/lintian-overrides)
  if(EXISTS ${overrides})
    install(FILES ${overrides} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
      RENAME ${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
  endif()
endfunction()
add_custom_target(corvane_compressed ALL DEPENDS ${CORVANE_GZ_FILES})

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
