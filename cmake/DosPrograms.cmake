# add_dos_program(NAME SOURCE...): build/dos/NAME.EXE (or NAME.EXE in the
# calling folder's MODE13_DOS_DIR), a real-mode MS-DOS program on the DOS
# frame (frame_dos, dos_start: platform/dos/CMakeLists.txt). NAME is a DOS
# file name of at most eight characters. The linked ELF file and its map,
# which shows what each part of the program takes, go to MODE13_DOS_ELF_DIR
# (build/dos-elf/).
function(add_dos_program name)
  set(target dos_${name})
  add_executable(${target} ${ARGN} $<TARGET_OBJECTS:dos_start>)
  target_link_libraries(${target} PRIVATE frame_dos)
  target_link_options(${target} PRIVATE -Wl,-Map,${MODE13_DOS_ELF_DIR}/${name}.map)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} SUFFIX .elf RUNTIME_OUTPUT_DIRECTORY ${MODE13_DOS_ELF_DIR} LINK_DEPENDS ${MODE13_DOS_LINKER_SCRIPT})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${MODE13_DOS_DIR}/${name}.EXE
    BYPRODUCTS ${MODE13_DOS_DIR}/${name}.EXE
    VERBATIM)
  add_dependencies(dos_programs ${target})
endfunction()
