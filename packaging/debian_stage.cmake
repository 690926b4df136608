# Run by cpack once the package's files are staged.
#
# The folders were made under the builder's umask; in the package they are
# rwxr-xr-x, like its files' modes fixed by the install rules, so that every
# build gives the same bytes.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                       WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

# The Debian package's Depends and Recommends, as dpkg-shlibdeps computes them from the
# programs. The window's helper mode13-view is a program of its own that
# only MODE13 view starts (and MODE13 view says what is missing without
# it), so its libraries are a Recommends, not a Depends; so is
# bash-completion, which loads the completion of MODE13.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
file(GLOB programs "${root}/bin/*" "${root}/libexec/mode13-kit/*")
set(depends_from)
set(recommends_from)
foreach(program IN LISTS programs)
  file(READ "${program}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")  # ELF
    continue()
  endif()
  get_filename_component(name "${program}" NAME)
  if(name STREQUAL "mode13-view")
    list(APPEND recommends_from "-e${program}")
  else()
    list(APPEND depends_from "-e${program}")
  endif()
endforeach()

# dpkg-shlibdeps wants to be run in a source package: a debian/control of
# one binary package, in a folder beside the staged files.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "Source: ${CPACK_PACKAGE_NAME}\n\nPackage: ${CPACK_PACKAGE_NAME}\nArchitecture: any\n")
find_program(dpkg_shlibdeps dpkg-shlibdeps)
if(NOT dpkg_shlibdeps)
  message(FATAL_ERROR "The Debian package needs dpkg-shlibdeps: install the Debian package dpkg-dev")
endif()
set(recommends_option)
if(recommends_from)
  set(recommends_option -dRecommends)
endif()
# It warns about every static program and that the files are not in
# debian/PACKAGE; its words are shown only when it fails.
execute_process(COMMAND "${dpkg_shlibdeps}" -O ${depends_from} ${recommends_option} ${recommends_from}
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE failed OUTPUT_VARIABLE fields ERROR_VARIABLE words)
file(REMOVE_RECURSE "${work}")
if(failed)
  message(FATAL_ERROR "dpkg-shlibdeps failed:\n${words}")
endif()
# MODE13 playground opens the page with sensible-browser where xdg-open is
# missing (sensible-utils is in every Debian system, but lintian wants it named).
set(depends sensible-utils)
set(recommends bash-completion)
if(fields MATCHES "shlibs:Depends=([^\n]*)")
  string(APPEND depends ", ${CMAKE_MATCH_1}")
endif()
if(fields MATCHES "shlibs:Recommends=([^\n]*)")
  string(APPEND recommends ", ${CMAKE_MATCH_1}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${recommends}")
