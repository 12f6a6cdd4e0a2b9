# The desktop program `quorvex`: the Qt 6 adapter (src/shell/qt/) over the
# shell core, with the web interface's files compiled in.
find_package(Qt6 6.4 REQUIRED COMPONENTS Widgets DBus Quick WebEngineWidgets WebChannel)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

# The page: the web build's ui/dist when it exists, else a placeholder, so a
# C++-only build never needs npm. Globbing ui/dist even while it is missing
# makes its later appearance reconfigure the build.
file(GLOB_RECURSE QUORVEX_WEB_BUILD CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/ui/dist/*)
if(EXISTS ${CMAKE_SOURCE_DIR}/ui/dist/index.html)
  set(QUORVEX_PAGE_DIR ${CMAKE_SOURCE_DIR}/ui/dist)
  set(page_inputs ${QUORVEX_WEB_BUILD})
else()
  set(QUORVEX_PAGE_DIR ${CMAKE_SOURCE_DIR}/src/shell/qt/placeholder)
  file(GLOB_RECURSE page_inputs CONFIGURE_DEPENDS ${QUORVEX_PAGE_DIR}/*)
endif()

add_executable(embed_page ${CMAKE_SOURCE_DIR}/tools/embed_page/embed_page.cpp)
target_link_libraries(embed_page PRIVATE PkgConfig::BROTLI)
set_target_properties(embed_page PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(page_table ${CMAKE_BINARY_DIR}/embedded/page_files_table.cpp)
add_custom_command(
  OUTPUT ${page_table}
  COMMAND embed_page ${QUORVEX_PAGE_DIR} ${page_table}
  DEPENDS embed_page ${page_inputs}
  COMMENT "Compressing the page files of ${QUORVEX_PAGE_DIR}"
  VERBATIM)

# The file table and its lookup; no Qt, so tests need no display.
add_library(quorvex_page STATIC ${CMAKE_SOURCE_DIR}/src/shell/qt/page_files.cpp ${page_table})
target_link_libraries(quorvex_page PUBLIC quorvex_core PkgConfig::BROTLI)

quorvex_embed(bridge_shim ${CMAKE_SOURCE_DIR}/src/shell/qt/bridge_shim.js
              quorvex_lib::shell::qt::bridge_shim_source)
quorvex_embed(frame_seal ${CMAKE_SOURCE_DIR}/src/shell/qt/frame_seal.js
              quorvex_lib::shell::qt::frame_seal_source)
file(GLOB QUORVEX_QT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/shell/qt/*.cpp)
list(REMOVE_ITEM QUORVEX_QT_SOURCES ${CMAKE_SOURCE_DIR}/src/shell/qt/page_files.cpp)
add_library(quorvex_shell_qt STATIC ${QUORVEX_QT_SOURCES} ${bridge_shim} ${frame_seal})
set_target_properties(quorvex_shell_qt PROPERTIES AUTOMOC ON)
target_link_libraries(quorvex_shell_qt PUBLIC quorvex_shell quorvex_page
  Qt6::Widgets Qt6::DBus Qt6::Quick Qt6::WebEngineWidgets Qt6::WebChannel)

add_executable(quorvex ${CMAKE_SOURCE_DIR}/src/bin/quorvex.cpp)
target_link_libraries(quorvex PRIVATE quorvex_shell_qt)
# The desktop tests read the count of the program's own threads from a
# library they preload into it.
target_link_options(quorvex PRIVATE -Wl,--export-dynamic-symbol=quorvex_own_threads_alive)
