# The libraries that only some of MODE13's verbs need. Each is found or
# not; a build without one leaves out the helper programs that need it, and
# their verbs say which Debian package to install (see mode13/CMakeLists.txt).
# Like every find_package, each can be left out on purpose:
#   cmake -DCMAKE_DISABLE_FIND_PACKAGE_SPNG=ON ...   (or _IMAGEQUANT, _STB, _SDL2, _ZLIB, _GIF, _OpenMP, _JPEG)
# and the window by the kit's own option, -DMODE13_WINDOW=OFF.
option(MODE13_WINDOW "Build MODE13 view's live window (needs SDL2)" ON)
# The library that each such option of the kit leaves out when off.
set(MODE13_OPTION_OF_SDL2 MODE13_WINDOW)

# find_pkg_config_library(NAME MODULE): the pkg-config MODULE as the target
# PkgConfig::NAME, with NAME_FOUND set as find_package sets it, and like
# find_package it finds nothing when CMAKE_DISABLE_FIND_PACKAGE_NAME is set.
macro(find_pkg_config_library name module)
  if(PKG_CONFIG_FOUND AND NOT CMAKE_DISABLE_FIND_PACKAGE_${name})
    pkg_check_modules(${name} QUIET IMPORTED_TARGET ${module})
  else()
    set(${name}_FOUND FALSE)
  endif()
endmacro()

find_package(PkgConfig QUIET)
find_pkg_config_library(SPNG spng)
find_pkg_config_library(IMAGEQUANT imagequant)
find_pkg_config_library(STB stb)
if(MODE13_WINDOW)
  find_package(SDL2 CONFIG QUIET)
endif()
find_package(ZLIB QUIET)
find_package(GIF QUIET)
find_package(OpenMP QUIET COMPONENTS CXX)
# MODE13 load's decoders of JPEG and GIF; without them load reads the
# other formats and says what to install for these.
find_package(JPEG QUIET)
find_package(GIF QUIET)

# The Debian package of each library.
set(MODE13_DEBIAN_PACKAGE_SPNG libspng-dev)
set(MODE13_DEBIAN_PACKAGE_IMAGEQUANT libimagequant-dev)
set(MODE13_DEBIAN_PACKAGE_STB libstb-dev)
set(MODE13_DEBIAN_PACKAGE_SDL2 libsdl2-dev)
set(MODE13_DEBIAN_PACKAGE_ZLIB zlib1g-dev)
set(MODE13_DEBIAN_PACKAGE_GIF libgif-dev)
set(MODE13_DEBIAN_PACKAGE_OpenMP libomp-dev)  # for clang; GCC brings its own
set(MODE13_DEBIAN_PACKAGE_JPEG libjpeg62-turbo-dev)
set(MODE13_DEBIAN_PACKAGE_GIF libgif-dev)

# missing_packages(VARIABLE LIBRARY...): empty when every LIBRARY was found;
# otherwise what to do to have them, as a verb says it: "install the Debian
# package libspng-dev", "install the Debian packages libimagequant-dev and
# libstb-dev", or for a library left out by an option of the kit, "configure
# with -DMODE13_WINDOW=ON".
function(missing_packages variable)
  set(missing)
  foreach(library IN LISTS ARGN)
    set(option ${MODE13_OPTION_OF_${library}})
    if(option AND NOT ${option})
      set(${variable} "configure with -D${option}=ON" PARENT_SCOPE)
      return()
    endif()
    if(NOT ${library}_FOUND)
      list(APPEND missing ${MODE13_DEBIAN_PACKAGE_${library}})
    endif()
  endforeach()
  list(LENGTH missing count)
  if(count EQUAL 0)
    set(${variable} "" PARENT_SCOPE)
  elseif(count EQUAL 1)
    set(${variable} "install the Debian package ${missing}" PARENT_SCOPE)
  else()
    list(POP_BACK missing last)
    list(JOIN missing ", " missing)
    set(${variable} "install the Debian packages ${missing} and ${last}" PARENT_SCOPE)
  endif()
endfunction()
