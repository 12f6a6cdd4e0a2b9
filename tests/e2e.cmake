# The desktop product end to end (tests/e2e/): the real program with the web
# build's page inside it, driven over the engine's debugging port by the
# page's own pinned playwright-core, under its own X server and session bus.
if(NOT TARGET quorvex)
  return()
endif()

add_executable(fake_gemini_service ${CMAKE_CURRENT_SOURCE_DIR}/e2e/fake_gemini_service.cpp)
target_link_libraries(fake_gemini_service PRIVATE quorvex_test_support)

# A build without the web build embeds the placeholder page, which has none
# of the views the flows use.
if(NOT QUORVEX_PAGE_DIR STREQUAL "${CMAKE_SOURCE_DIR}/ui/dist"
   OR NOT EXISTS ${CMAKE_SOURCE_DIR}/ui/node_modules/playwright-core)
  message(STATUS "End-to-end suite left out: it needs ui/dist and ui/node_modules (npm ci)")
  return()
endif()
find_program(QUORVEX_NODE node REQUIRED)

add_test(NAME Desktop.end_to_end
         COMMAND xvfb-run -a -n 190 -s "-screen 0 1920x1080x24"
                 dbus-run-session -- ${QUORVEX_NODE} --test --test-reporter=spec
                 ${CMAKE_CURRENT_SOURCE_DIR}/e2e/desktop_e2e.test.mjs)
set_tests_properties(Desktop.end_to_end PROPERTIES TIMEOUT 900 RUN_SERIAL ON
  ENVIRONMENT "QUORVEX_BIN_DIR=${CMAKE_BINARY_DIR}/bin;QUORVEX_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
