# Makes the DOS package MODE13.ZIP in the FreeDOS layout from what the DOS
# build made: APPINFO\MODE13.LSM, every program in BIN\, and in DOC\MODE13\
# the manual, the licence and every example batch file. Run by the target
# dos-package through make_dos_package.cmake, which sets:
#   DOS_DIR     the DOS build's folder (its *.EXE and *.BAT are packed)
#   STAGE       a folder to lay the package out in (emptied first)
#   ZIP         the zip file to write
#   TEXT_TOOL   dos_text, which makes a DOS text file of a UTF-8 one
#   SOURCE_DIR  the kit's sources
#   LSM         the package description, filled in
#   DATE        the day of this version, YYYY-MM-DD
#
# The zip is the same bytes on every build: files in sorted order, the same
# modes, and every time stamp the day of the version. (cmake -E tar's
# --mtime sets the modification time alone; libarchive would still take the
# access and change times from the staged files, so the times come from
# SOURCE_DATE_EPOCH, which sets all of them.)
cmake_minimum_required(VERSION 3.20)

include("${CMAKE_CURRENT_LIST_DIR}/release_epoch.cmake")
release_epoch(epoch "${DATE}")

# Every build makes the package again, and builds may run side by side (the
# tests' cpack runs build the tree first): one at a time per stage.
file(LOCK "${STAGE}.lock" GUARD PROCESS)
file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/APPINFO" "${STAGE}/BIN" "${STAGE}/DOC/MODE13")

file(GLOB programs "${DOS_DIR}/*.EXE")
file(GLOB batch_files "${DOS_DIR}/*.BAT")
if(NOT programs)
  message(FATAL_ERROR "no DOS programs in ${DOS_DIR}: build them first")
endif()
file(COPY ${programs} DESTINATION "${STAGE}/BIN")
file(COPY ${batch_files} DESTINATION "${STAGE}/DOC/MODE13")

foreach(text "${SOURCE_DIR}/packaging/MODE13.TXT=DOC/MODE13/MODE13.TXT" "${SOURCE_DIR}/LICENSE=DOC/MODE13/LICENSE.TXT"
             "${LSM}=APPINFO/MODE13.LSM")
  string(REPLACE "=" ";" text "${text}")
  list(GET text 0 from)
  list(GET text 1 to)
  execute_process(COMMAND "${TEXT_TOOL}" "${from}" "${STAGE}/${to}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${from} cannot be a DOS text file (see above)")
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT files)
foreach(file IN LISTS files)
  string(REPLACE "/" ";" parts "${file}")
  foreach(part IN LISTS parts)
    if(NOT part MATCHES "^([A-Z0-9_-]+)(\\.[A-Z0-9_-]+)?$")
      message(FATAL_ERROR "${file}: \"${part}\" is no upper-case DOS name")
    endif()
    string(LENGTH "${CMAKE_MATCH_1}" stem_length)
    string(LENGTH "${CMAKE_MATCH_2}" extension_length)  # the dot included
    if(stem_length GREATER 8 OR extension_length GREATER 4)
      message(FATAL_ERROR "${file}: \"${part}\" is longer than a DOS name (8.3)")
    endif()
  endforeach()
  file(CHMOD "${STAGE}/${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

set(ENV{SOURCE_DATE_EPOCH} ${epoch})
set(ENV{TZ} UTC)  # the zip's DOS times are local times
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}.part" --format=zip -- ${files}
                WORKING_DIRECTORY "${STAGE}" RESULT_VARIABLE failed)
if(failed)
  file(REMOVE "${ZIP}.part")
  message(FATAL_ERROR "cannot write ${ZIP}")
endif()
file(RENAME "${ZIP}.part" "${ZIP}")
