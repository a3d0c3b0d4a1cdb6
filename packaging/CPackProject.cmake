# SPDX-License-Identifier: MIT
# Read by cpack before it packs: its DEB script is found in packaging/cpack
# first (see the comment there).
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/cpack)
