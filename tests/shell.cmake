# The desktop shell core's suites (tests/shell_*_test.cpp) link its library.
foreach(test_file ${QUORVEX_TEST_FILES})
  get_filename_component(test_name ${test_file} NAME_WE)
  if(test_name MATCHES "^shell_")
    target_link_libraries(${test_name} PRIVATE quorvex_shell)
  endif()
endforeach()
