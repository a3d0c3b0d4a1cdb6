# Tests of the Windows build. Programs run under the toolchain's emulator
# (Wine), with corvane-sim and ser2net running natively beside them
# (with-sim.sh); CORVANE_SIM names a corvane-sim built for this machine.
set(CORVANE_SIM "" CACHE FILEPATH "corvane-sim built for the build machine, for the Windows tests")
set(CORVANE_WINEPREFIX "$ENV{WINEPREFIX}" CACHE PATH "The Wine prefix the Windows tests run in")
if(NOT CORVANE_SIM OR NOT CMAKE_CROSSCOMPILING_EMULATOR OR NOT CORVANE_WINEPREFIX)
  message(STATUS "Windows tests need CORVANE_SIM, CORVANE_WINEPREFIX and an emulator (Wine): not built")
  return()
endif()
# Every test command runs in the prefix, so that ctest needs no environment.
set(with_sim ${CMAKE_COMMAND} -E env WINEPREFIX=${CORVANE_WINEPREFIX} WINEDEBUG=-all
    ${CMAKE_CURRENT_LIST_DIR}/with-sim.sh ${CORVANE_SIM} --)

file(GLOB windows_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*Test.cpp)
add_executable(corvane_windows_tests ${windows_test_sources})
target_link_libraries(corvane_windows_tests PRIVATE Corvane corvane_profile GTest::gtest_main)
set_target_properties(corvane_windows_tests PROPERTIES
  CROSSCOMPILING_EMULATOR "${with_sim};${CMAKE_CROSSCOMPILING_EMULATOR}")
gtest_discover_tests(corvane_windows_tests DISCOVERY_TIMEOUT 60)

# The DLL's export and import tables.
add_executable(corvane_export_catalogue ${CMAKE_CURRENT_LIST_DIR}/../ExportCatalogue.cpp)
target_link_libraries(corvane_export_catalogue PRIVATE corvane_core)
add_test(NAME corvane_exported_symbols
  COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:Corvane>
          -DCATALOGUE=$<TARGET_FILE:corvane_export_catalogue>
          "-DEMULATOR=${CMAKE_COMMAND};-E;env;WINEPREFIX=${CORVANE_WINEPREFIX};WINEDEBUG=-all;${CMAKE_CROSSCOMPILING_EMULATOR}"
          -DOBJDUMP=${CMAKE_OBJDUMP}
          -DLINE_HEADER=${PROJECT_SOURCE_DIR}/library/include/corvane/line.h
          -P ${CMAKE_CURRENT_LIST_DIR}/../CheckExports.cmake)

# corvane.exe against the simulator behind a COM port.
add_test(NAME corvane_cli_windows
  COMMAND ${with_sim} bash ${CMAKE_CURRENT_LIST_DIR}/cli-test.sh
          ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:corvane>)
