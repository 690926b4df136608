# How the host side of the kit is put together: the host platform with the
# tool frame on top, the five programs, and the probe copies the tests use.

# add_host_libraries(SUFFIX SOURCE...): the host platform (the tools draw
# into the memory-mapped adapter file) and the tool frame on top of it, as
# platform_hostSUFFIX and frame_hostSUFFIX; the SOURCEs join the platform.
function(add_host_libraries suffix)
  # The walk of a path that every writer takes, the adapter's and the
  # outputs' alike (mode13_files links it too).
  if(NOT TARGET host_links)
    add_library(host_links STATIC platform/host/follow_links.cpp)
    target_include_directories(host_links PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(host_links PRIVATE -fno-exceptions -fno-rtti)
  endif()
  add_library(platform_host${suffix} STATIC adapter/format.cpp platform/calls.cpp platform/host/platform_host.cpp platform/host/adapter_path.cpp
              platform/host/adapter_open.cpp platform/host/owners.cpp platform/host/signals.cpp ${ARGN})
  target_include_directories(platform_host${suffix} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform/host)
  target_compile_options(platform_host${suffix} PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(platform_host${suffix} PUBLIC host_links)
  add_library(frame_host${suffix} STATIC frame/read_parameters.cpp frame/run_tool.cpp frame/explain.cpp)
  target_link_libraries(frame_host${suffix} PUBLIC platform_host${suffix})
  target_compile_options(frame_host${suffix} PRIVATE -fno-exceptions -fno-rtti)
endfunction()

# add_tool(NAME SOURCE...): one of the five programs, built for the host and,
# where it can be, for DOS (add_dos_program); with the tests, also its probe
# build of the same name in probe/, on the probed platform.
function(add_tool name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE frame_host)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  if(MODE13_CAN_LINK_STATIC)
    target_link_options(${name} PRIVATE -static)
  endif()
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set_property(GLOBAL APPEND PROPERTY MODE13_HOST_PROGRAMS ${name})
  set_property(GLOBAL APPEND PROPERTY MODE13_TOOLS ${name})
  if(MODE13_CAN_TARGET_REAL_MODE)
    add_dos_program(${name} ${ARGN})
  endif()
  if(BUILD_TESTING)
    add_executable(${name}_probe ${ARGN})
    target_link_libraries(${name}_probe PRIVATE frame_host_probe)
    target_compile_options(${name}_probe PRIVATE -fno-exceptions -fno-rtti)
    set_target_properties(${name}_probe PROPERTIES OUTPUT_NAME ${name} RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/probe)
    set_property(GLOBAL APPEND PROPERTY MODE13_PROBE_PROGRAMS ${name}_probe)
  endif()
endfunction()

# add_probe_copy(TARGET): TARGET_probe, a copy of TARGET with its sources
# and settings, on the probed host platform. Each library of the calling
# folder that TARGET links is copied in the same way, and platform_host is
# replaced by platform_host_probe; other libraries are linked as they are.
function(add_probe_copy target)
  if(TARGET ${target}_probe)
    return()
  endif()
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(NOT libraries)
    set(libraries)  # a library that links none
  endif()
  set(copied_libraries)
  foreach(library IN LISTS libraries)
    set(copy ${library})
    if(library STREQUAL "platform_host")
      set(copy platform_host_probe)
    elseif(TARGET ${library})
      get_target_property(imported ${library} IMPORTED)
      get_target_property(folder ${library} SOURCE_DIR)
      if(NOT imported AND folder STREQUAL CMAKE_CURRENT_SOURCE_DIR)
        add_probe_copy(${library})
        set(copy ${library}_probe)
      endif()
    endif()
    list(APPEND copied_libraries ${copy})
  endforeach()
  get_target_property(sources ${target} SOURCES)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    add_executable(${target}_probe ${sources})
  else()
    add_library(${target}_probe STATIC ${sources})
  endif()
  target_link_libraries(${target}_probe PUBLIC ${copied_libraries})
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(value ${target} ${property})
    if(value)
      set_property(TARGET ${target}_probe PROPERTY ${property} ${value})
    endif()
  endforeach()
endfunction()
