# The desktop program's tests. The page file table needs no display; the
# others run the real program under xvfb-run and dbus-run-session (see
# tests/desktop/harness.py).
if(TARGET quorvex_page)
  add_executable(page_files_test ${CMAKE_CURRENT_SOURCE_DIR}/desktop/page_files_test.cpp)
  target_link_libraries(page_files_test PRIVATE quorvex_page GTest::gtest_main)
  target_compile_definitions(page_files_test PRIVATE QUORVEX_PAGE_DIR="${QUORVEX_PAGE_DIR}")
  gtest_discover_tests(page_files_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)
endif()

if(NOT TARGET quorvex)
  return()
endif()

add_executable(main_window_test ${CMAKE_CURRENT_SOURCE_DIR}/desktop/main_window_test.cpp)
target_link_libraries(main_window_test PRIVATE quorvex_shell_qt GTest::gtest_main)
gtest_discover_tests(main_window_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60
                     ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

find_package(X11 REQUIRED)
add_executable(close_window ${CMAKE_CURRENT_SOURCE_DIR}/desktop/close_window.cpp)
target_link_libraries(close_window PRIVATE X11::X11)

# Each file is one ctest case with its own X server and session bus; the
# server numbers only spread the cases out, -a moves on from a taken one.
set(desktop_display 140)
foreach(desktop_test tray_window notifications lifecycle bridge zoom)
  add_test(NAME Desktop.${desktop_test}
           COMMAND xvfb-run -a -n ${desktop_display} -s "-screen 0 1920x1080x24"
                   dbus-run-session -- /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/desktop/${desktop_test}_test.py)
  set_tests_properties(Desktop.${desktop_test} PROPERTIES TIMEOUT 300
    ENVIRONMENT "QUORVEX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QUORVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    SKIP_RETURN_CODE 77)
  math(EXPR desktop_display "${desktop_display} + 10")
endforeach()
