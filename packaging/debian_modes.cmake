# Run by cpack once the package is written. CPack gives the three members
# of the .deb (an ar archive) the modes of its temporary files, which
# follow the builder's umask; as dpkg-deb writes them, they are rw-r--r--,
# so that every build gives the same bytes. Each member's header holds its
# mode as 8 characters at byte 40 and its size at byte 48.
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/member-mode" "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" deb_size)
  set(header 8)  # behind "!<arch>\n"
  while(header LESS deb_size)
    file(READ "${deb}" fields OFFSET ${header} LIMIT 60)
    string(SUBSTRING "${fields}" 40 8 mode)
    string(SUBSTRING "${fields}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member at byte ${header}")
    endif()
    if(NOT mode STREQUAL "100644  ")
      math(EXPR at "${header} + 40")
      execute_process(COMMAND dd "of=${deb}" bs=1 seek=${at} conv=notrunc status=none
                      INPUT_FILE "${CPACK_TOPLEVEL_DIRECTORY}/member-mode" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "${deb}: cannot set the mode of its member at byte ${header}")
      endif()
    endif()
    math(EXPR header "${header} + 60 + ${size} + ${size} % 2")  # members start at even bytes
  endwhile()
endforeach()
file(REMOVE "${CPACK_TOPLEVEL_DIRECTORY}/member-mode")
