# SPDX-License-Identifier: MIT
# `cpack -G DEB` in a build tree makes corvane_<version>_<arch>.deb with
# everything `cmake --install` installs, under /usr.
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane maintainers <corvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "SDK for four-channel digital light-source controllers on a serial line")
set(CPACK_PACKAGE_DESCRIPTION
    "libCorvane with its header, CMake package and pkg-config file; the corvane command-line tool; the corvane-sim simulated controller line; a Python module; and the KQ_Vorn_Control dialog program when built.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Dependencies from the binaries themselves (libstdc++, Qt when the program is in).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# shlibs file and the ldconfig trigger for libCorvane.so.1.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3)
include(CPack)
