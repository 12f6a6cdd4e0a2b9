# The badge images come from the shell library, which compiles in the icon
# generator's output; zlib reads the committed PNGs back, and the generator
# itself redraws them for comparison.
target_link_libraries(badge_images_test PRIVATE quorvex_shell ZLIB::ZLIB)
target_compile_definitions(badge_images_test PRIVATE QUORVEX_ICONS_TOOL="$<TARGET_FILE:quorvex_icons>")
add_dependencies(badge_images_test quorvex_icons)
