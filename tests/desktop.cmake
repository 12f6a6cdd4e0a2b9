# The desktop program's tests. The page file table needs no display; the
# rest run the real program under xvfb-run and dbus-run-session (see
# tests/desktop/).
if(TARGET quorvex_page)
  add_executable(page_files_test ${CMAKE_CURRENT_SOURCE_DIR}/desktop/page_files_test.cpp)
  target_link_libraries(page_files_test PRIVATE quorvex_page GTest::gtest_main)
  target_compile_definitions(page_files_test PRIVATE QUORVEX_PAGE_DIR="${QUORVEX_PAGE_DIR}")
  gtest_discover_tests(page_files_test DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)
endif()
