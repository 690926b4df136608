# The web build beside the host build: where Debian's emscripten and npm
# are installed, `cmake --build build` also builds build/web (through
# web/build.sh, with emcmake) and so the playground page; elsewhere, or
# with -DMODE13_WEB=OFF, it says what is missing and builds the rest. Where
# the page's sources or npm packages cannot be fetched, web/build.sh leaves
# the page out in the same way while building.
option(MODE13_WEB "Build the playground page where emscripten and npm are installed" ON)
find_program(MODE13_EMCMAKE emcmake)
find_program(MODE13_NPM npm)
find_program(MODE13_NODE node)
set(MODE13_WEB_DIR ${CMAKE_BINARY_DIR}/web CACHE INTERNAL "The web build's folder")
set(MODE13_WEB_MISSING "")
if(NOT MODE13_WEB)
  set(MODE13_WEB_MISSING "MODE13_WEB is OFF")
elseif(NOT MODE13_EMCMAKE)
  set(MODE13_WEB_MISSING "emscripten is not installed (the Debian package emscripten)")
elseif(NOT MODE13_NPM OR NOT MODE13_NODE)
  set(MODE13_WEB_MISSING "npm is not installed (the Debian package npm)")
endif()
set(MODE13_WEB_MISSING "${MODE13_WEB_MISSING}" CACHE INTERNAL "Why the web build is left out")
if(MODE13_WEB_MISSING)
  mode13_left_out(WEB "the playground page" "${MODE13_WEB_MISSING}")
  return()
endif()
message(STATUS "Web build: the playground page goes to ${MODE13_WEB_DIR}/mode13-playground.html")
find_program(MODE13_BASH bash REQUIRED)
add_custom_target(web ALL
  COMMAND ${MODE13_BASH} ${CMAKE_SOURCE_DIR}/web/build.sh ${MODE13_WEB_DIR}
  COMMENT "Building the playground page (web build in ${MODE13_WEB_DIR})"
  USES_TERMINAL
  VERBATIM)

# Installed where MODE13 playground finds it, and linked to the same place
# in the build tree, so that the built MODE13 finds the built page.
install(FILES ${MODE13_WEB_DIR}/mode13-playground.html DESTINATION ${CMAKE_INSTALL_DATADIR}/mode13-kit/playground OPTIONAL)
get_property(build_playground GLOBAL PROPERTY MODE13_BUILD_PLAYGROUND)
file(MAKE_DIRECTORY ${build_playground})
file(CREATE_LINK ${MODE13_WEB_DIR}/mode13-playground.html ${build_playground}/mode13-playground.html SYMBOLIC)
