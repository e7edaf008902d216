# vorn_embed_file(<target> FILE <path> SYMBOL <name> [DEPENDS <targets...>])
# Compiles the bytes of <path> into <target> as `extern const unsigned char <name>[]` and
# `extern const std::size_t <name>_size` (both in the global namespace), regenerated at build
# time whenever the file changes. <path> may be a generator expression such as $<TARGET_FILE:x>.
function(vorn_embed_file target)
  cmake_parse_arguments(ARG "" "FILE;SYMBOL" "DEPENDS" ${ARGN})
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_file_script.cmake)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded_${ARG_SYMBOL}.cpp)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_FILE} -DOUTPUT=${out} -DSYMBOL=${ARG_SYMBOL} -P ${script}
    DEPENDS ${ARG_FILE} ${script} ${ARG_DEPENDS}
    COMMENT "Embedding ${ARG_SYMBOL}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
