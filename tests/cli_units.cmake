# The tool's own helpers are compiled into the tool, not the library; their
# unit test builds the ones it needs itself.
if(TARGET cli_units_test)
  target_sources(cli_units_test PRIVATE ${CMAKE_SOURCE_DIR}/src/cli/output.cpp ${CMAKE_SOURCE_DIR}/src/cli/numbers.cpp
                                        ${CMAKE_SOURCE_DIR}/src/cli/summary.cpp)
endif()
