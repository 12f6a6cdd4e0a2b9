# The fuzz preset links each harness with libFuzzer as <name>_fuzz, next to
# the corpus replays every build has. Only scripts/bench --fuzz builds these.
if(QUORVEX_FUZZ)
  file(GLOB QUORVEX_FUZZ_HARNESSES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(harness ${QUORVEX_FUZZ_HARNESSES})
    get_filename_component(harness_name ${harness} NAME_WE)
    add_executable(${harness_name} ${harness})
    target_link_libraries(${harness_name} PRIVATE quorvex_core)
    target_link_options(${harness_name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endif()
