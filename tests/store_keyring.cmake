# The store against a real Secret Service keyring: one ctest entry per case,
# each inside its own private session bus and scratch keyring.
find_program(QUORVEX_DBUS_RUN_SESSION dbus-run-session)
find_program(QUORVEX_GNOME_KEYRING gnome-keyring-daemon)
if(QUORVEX_DBUS_RUN_SESSION AND QUORVEX_GNOME_KEYRING)
  add_executable(store_keyring_test ${CMAKE_CURRENT_SOURCE_DIR}/keyring/keyring_test.cpp
                                    ${CMAKE_CURRENT_SOURCE_DIR}/support/temp_dir.cpp)
  target_include_directories(store_keyring_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(store_keyring_test PRIVATE quorvex_core GTest::gtest)
  foreach(keyring_case SecretServiceRoundTrip StoreKeepsTheKeyInTheKeyringAndClearsIt NoSessionBusMeansNoKeyring)
    add_test(NAME Keyring.${keyring_case}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/keyring/run-with-keyring.sh
                     $<TARGET_FILE:store_keyring_test> --gtest_filter=Keyring.${keyring_case})
    set_tests_properties(Keyring.${keyring_case} PROPERTIES TIMEOUT 60
      ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/keyring/lsan.supp;NO_COLOR=1")
  endforeach()
else()
  message(WARNING "dbus-run-session or gnome-keyring-daemon missing: keyring tests not registered")
endif()
