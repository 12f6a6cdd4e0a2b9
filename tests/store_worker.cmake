# The second program of the store's two-process concurrency test.
add_executable(store_worker ${CMAKE_CURRENT_SOURCE_DIR}/helpers/store_worker.cpp)
target_include_directories(store_worker PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(store_worker PRIVATE quorvex_core)
if(TARGET store_concurrency_test)
  add_dependencies(store_concurrency_test store_worker)
endif()
