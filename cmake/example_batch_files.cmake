# mode13_example_batch_files(DIR VARIABLE): the DOS twins of the example
# scripts, written by the scripts themselves (--dos) into DIR, so that DOS
# and the page draw exactly the host's pictures: DEMO.BAT for the sunset,
# NAME.BAT for the others. VARIABLE gets the files' paths.
function(mode13_example_batch_files dir variable)
  find_program(MODE13_BASH bash REQUIRED)
  file(GLOB example_scripts CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*.sh)
  list(FILTER example_scripts EXCLUDE REGEX "/lib\\.sh$")
  set(batch_files)
  foreach(script IN LISTS example_scripts)
    get_filename_component(example ${script} NAME_WE)
    string(TOUPPER ${example} batch)
    if(example STREQUAL "sunset")
      set(batch DEMO)
    endif()
    set(batch_file ${dir}/${batch}.BAT)
    add_custom_command(OUTPUT ${batch_file}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${MODE13_BASH} ${script} --dos ${batch_file}
      DEPENDS ${script} ${CMAKE_SOURCE_DIR}/examples/lib.sh
      COMMENT "Writing ${batch}.BAT from examples/${example}.sh"
      VERBATIM)
    list(APPEND batch_files ${batch_file})
  endforeach()
  set(${variable} ${batch_files} PARENT_SCOPE)
endfunction()
