# quorvex_embed(OUT_VAR INPUT SYMBOL): compiles the bytes of INPUT into the
# library as `extern const std::string_view SYMBOL`, regenerated whenever
# INPUT changes.
function(quorvex_embed out_var input symbol)
  get_filename_component(name ${input} NAME_WE)
  set(output ${CMAKE_BINARY_DIR}/embedded/${name}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${name}"
    VERBATIM)
  set(${out_var} ${output} PARENT_SCOPE)
endfunction()
