# The icon generator draws every picture of the desktop program from one
# source. At build time it writes the badge images and the window icon as C++
# source into `quorvex_drawn_images`, which the shell library links for
# src/shell/badge_images.cpp; scripts/make-icons runs it to redraw the
# committed icons in icons/ and ui/public/.
find_package(ZLIB REQUIRED)

file(GLOB QUORVEX_ICON_TOOL_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/icons/*.cpp)
add_executable(quorvex_icons ${QUORVEX_ICON_TOOL_SOURCES})
target_link_libraries(quorvex_icons PRIVATE ZLIB::ZLIB)
set_target_properties(quorvex_icons PROPERTIES OUTPUT_NAME quorvex-icons
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(QUORVEX_DRAWN_IMAGES_SOURCE ${CMAKE_BINARY_DIR}/embedded/drawn_images.cpp)
add_custom_command(
  OUTPUT ${QUORVEX_DRAWN_IMAGES_SOURCE}
  COMMAND quorvex_icons --source ${QUORVEX_DRAWN_IMAGES_SOURCE}
  DEPENDS quorvex_icons
  COMMENT "Drawing the badge images and the window icon"
  VERBATIM)
add_library(quorvex_drawn_images STATIC ${QUORVEX_DRAWN_IMAGES_SOURCE})
target_include_directories(quorvex_drawn_images PUBLIC ${CMAKE_SOURCE_DIR}/src)
