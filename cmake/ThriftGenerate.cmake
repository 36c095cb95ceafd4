# Generates C++ from a Thrift IDL file at build time into the build tree.
#
#   vtrx_thrift_generate(<out_var> IDL <file.thrift> OUTPUTS <file>... [DEPENDS <file.thrift>...])
#
# OUTPUTS are the file names the compiler writes for this IDL; their full
# paths in the generated-code folder are returned in <out_var>. Generated
# sources are compiled without warnings: they are not our code.
set(VTRX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(VTRX_THRIFT_OPTIONS "cpp:no_skeleton,no_default_operators")
file(MAKE_DIRECTORY ${VTRX_GENERATED_DIR})

function(vtrx_thrift_generate out_var)
  cmake_parse_arguments(ARG "" "IDL" "OUTPUTS;DEPENDS" ${ARGN})
  set(outputs)
  foreach(name IN LISTS ARG_OUTPUTS)
    list(APPEND outputs ${VTRX_GENERATED_DIR}/${name})
  endforeach()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${THRIFT_COMPILER} --gen ${VTRX_THRIFT_OPTIONS} -out ${VTRX_GENERATED_DIR} ${ARG_IDL}
    DEPENDS ${ARG_IDL} ${ARG_DEPENDS}
    COMMENT "Generating C++ from ${ARG_IDL}"
    VERBATIM)
  set_source_files_properties(${outputs} PROPERTIES GENERATED TRUE COMPILE_OPTIONS "-w")
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
