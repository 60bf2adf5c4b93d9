# corvane_add_resources(target BASE_DIR FILES...)
# Compiles data files into the program as byte arrays. The generated source defines
# `std::span<const corvane::resources::Entry> corvane::resources::<target>()`, the files under
# their paths relative to BASE_DIR; declare it where it is used and look up with Find.
function(corvane_add_resources target base_dir)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${target}_data.cc")
  set(inputs)
  foreach(f IN LISTS ARGN)
    list(APPEND inputs "${base_dir}/${f}")
  endforeach()
  # A list would be split by the shell; pass the names joined by ",".
  string(REPLACE ";" "," files_arg "${ARGN}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DBASE=${base_dir} "-DFILES=${files_arg}"
            -DSYMBOL=${target} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/EmbedResources.cmake
    COMMENT "Embedding resources for ${target}"
    VERBATIM)
  add_library(${target} OBJECT "${out}")
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
endfunction()
