# SPDX-License-Identifier: MIT
# `cpack -G DEB` in a build tree makes one Debian package per install
# component (cmake/Install.cmake), split as Debian splits a library and its
# programs. scripts/package.sh builds them the way they are meant to be
# built (prefix /usr, so the library goes to the multiarch directory) and
# runs lintian on them.
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
# A reserved domain (RFC 2606) rather than a host that does not exist.
set(CPACK_PACKAGE_CONTACT "Corvane developers <corvane@corvane.example.org>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/CPackProject.cmake)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies from the binaries themselves (libstdc++, libmodbus, Qt);
# libCorvane.so.1 is this build's, its package named by the component
# dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/library)
# Within the packages, exactly this version: libcorvane1 (= 1.0.0).
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# shlibs next to the symbols file, for programs built against the library
# elsewhere: libcorvane1 (>= the version they were built with).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_COMPONENTS_ALL runtime dev tools python)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libcorvane1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/libcorvane1/triggers ${PROJECT_SOURCE_DIR}/packaging/libcorvane1/symbols)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION [[library for four-channel digital light-source controllers
libCorvane drives the four-channel digital light-source controllers on an
RS-232 or RS-485 line, or on a serial server through tcp://: brightness,
trigger timing and mode of each channel, line speed and module ID, and
parameter files. Its 37 exports keep their historical names; lines are
handles on which several threads can work at once.
.
This package holds the shared library.]])

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libcorvane-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_DESCRIPTION [[development files for libCorvane
libCorvane drives the four-channel digital light-source controllers on an
RS-232 or RS-485 line, or on a serial server through tcp://.
.
This package holds the headers (Corvane.h, corvane/line.h and
corvane/line.hpp), the link to the library, the CMake package
(find_package(Corvane), target Corvane::Corvane), the pkg-config file and
the guides to lines and to the protocol.]])

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME corvane-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
# The completion works in plain bash; the package is what loads it on demand.
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION [[command-line tool and simulator for Corvane light controllers
corvane sends one command to the light-controller modules on a serial line
and prints the outcome, as text or as JSON, for scripts and for the shell
(with bash completion). corvane-sim plays a line of simulated modules on a
pseudo-terminal, with faults and wire timing on demand, so that programs on
libCorvane can be tried and tested without the hardware.]])

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-corvane)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS python3)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION [[Python module for Corvane light controllers
The corvane module calls libCorvane through ctypes: the library's exports
as functions, and corvane.Line, a context manager whose methods are the
commands of a line and return their values. Errors are exceptions that
carry the library's status code.]])

if(TARGET corvane-gateway)
  list(APPEND CPACK_COMPONENTS_ALL gateway)
  set(CPACK_DEBIAN_GATEWAY_PACKAGE_NAME corvane-gateway)
  set(CPACK_DEBIAN_GATEWAY_PACKAGE_SECTION net)
  set(CPACK_COMPONENT_GATEWAY_DEPENDS runtime)
  set(CPACK_DEBIAN_GATEWAY_DESCRIPTION [[Modbus TCP gateway for Corvane light controllers
corvane-gateway serves each controller line that its configuration file
names to the network as a Modbus TCP server, so that a PLC or a SCADA
system reads and sets the modules through holding registers.
.
The systemd unit runs it as a dynamic user in the dialout group on a
read-only system. It is installed but not enabled, and starts only once
/etc/corvane/gateway.conf exists.]])
endif()

if(TARGET KQ_Vorn_Control)
  list(APPEND CPACK_COMPONENTS_ALL dialog)
  set(CPACK_DEBIAN_DIALOG_PACKAGE_NAME kq-vorn-control)
  set(CPACK_DEBIAN_DIALOG_PACKAGE_SECTION electronics)
  set(CPACK_COMPONENT_DIALOG_DEPENDS runtime)
  set(CPACK_DEBIAN_DIALOG_DESCRIPTION [[dialog program for Corvane light controllers
KQ_Vorn_Control is a Qt dialog on libCorvane: it opens a port, finds the
modules on the line, and sets and reads back each channel's brightness,
trigger timing and mode, a module's line speed and ID, and its parameter
files.]])
endif()

foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  corvane_package_files(${component} ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
endforeach()
include(CPack)
