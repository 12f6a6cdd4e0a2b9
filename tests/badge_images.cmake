# The badge images come from the shell library, which compiles in the icon
# generator's output; zlib reads the committed PNGs back.
target_link_libraries(badge_images_test PRIVATE quorvex_shell ZLIB::ZLIB)
