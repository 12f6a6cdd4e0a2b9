# The loopback fakes in tests/support (the Gemini service and friends) are
# built on cpp-httplib, which Debian ships as a compiled library.
if(NOT TARGET PkgConfig::QUORVEX_HTTPLIB)
  pkg_check_modules(QUORVEX_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  target_link_libraries(quorvex_test_support PUBLIC PkgConfig::QUORVEX_HTTPLIB)
endif()
