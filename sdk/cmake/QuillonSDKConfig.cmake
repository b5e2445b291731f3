# find_package(QuillonSDK): the hosted-program SDK and the runtime for the
# architecture being built (CMAKE_SYSTEM_PROCESSOR).
get_filename_component(_quillon_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

set(_quillon_runtime "${_quillon_prefix}/lib/quillon/${CMAKE_SYSTEM_PROCESSOR}/libquillon_runtime.a")
set(_quillon_platform "${_quillon_prefix}/lib/quillon/${CMAKE_SYSTEM_PROCESSOR}/libquillon_platform.a")
set(_quillon_main "${_quillon_prefix}/lib/quillon/${CMAKE_SYSTEM_PROCESSOR}/libquillon_main.a")
if(NOT EXISTS "${_quillon_runtime}" OR NOT EXISTS "${_quillon_platform}" OR NOT EXISTS "${_quillon_main}")
  set(QuillonSDK_FOUND FALSE)
  set(QuillonSDK_NOT_FOUND_MESSAGE "no Quillon runtime for ${CMAKE_SYSTEM_PROCESSOR} in ${_quillon_prefix}")
  return()
endif()

find_package(Python3 REQUIRED COMPONENTS Interpreter)
# The libraries the runtime was linked against, as targets of their own packages.
include("${CMAKE_CURRENT_LIST_DIR}/QuillonSDKRuntime-${CMAKE_SYSTEM_PROCESSOR}.cmake")
list(TRANSFORM QUILLON_RUNTIME_LINK_LIBRARIES REPLACE "^quillon_platform$" "Quillon::platform")
foreach(_quillon_lib IN LISTS QUILLON_PLATFORM_LINK_LIBRARIES QUILLON_RUNTIME_LINK_LIBRARIES)
  if(_quillon_lib MATCHES "^([A-Za-z0-9_]+)::" AND NOT CMAKE_MATCH_1 STREQUAL "Quillon" AND NOT TARGET ${_quillon_lib})
    find_package(${CMAKE_MATCH_1} REQUIRED)
  endif()
endforeach()
# The platform stand-in, below the runtime.
if(NOT TARGET Quillon::platform)
  add_library(Quillon::platform STATIC IMPORTED)
  set_target_properties(Quillon::platform PROPERTIES
    IMPORTED_LOCATION "${_quillon_platform}"
    IMPORTED_LINK_INTERFACE_LANGUAGES CXX
    INTERFACE_LINK_LIBRARIES "${QUILLON_PLATFORM_LINK_LIBRARIES}")
endif()
if(NOT TARGET Quillon::runtime)
  add_library(Quillon::runtime STATIC IMPORTED)
  set_target_properties(Quillon::runtime PROPERTIES
    IMPORTED_LOCATION "${_quillon_runtime}"
    IMPORTED_LINK_INTERFACE_LANGUAGES CXX
    INTERFACE_LINK_LIBRARIES "${QUILLON_RUNTIME_LINK_LIBRARIES}")
endif()
# The process entry of host executables, kept apart from the runtime.
if(NOT TARGET Quillon::main)
  add_library(Quillon::main STATIC IMPORTED)
  set_target_properties(Quillon::main PROPERTIES
    IMPORTED_LOCATION "${_quillon_main}"
    IMPORTED_LINK_INTERFACE_LANGUAGES CXX
    INTERFACE_LINK_LIBRARIES Quillon::runtime)
endif()

set(QUILLON_SDK_HOSTED_DIR "${_quillon_prefix}/share/quillon/hosted")
set(QUILLON_SDK_STUBS_DIR "${_quillon_prefix}/share/quillon/hosted")
set(QUILLON_SDK_INCLUDE_DIRS "${_quillon_prefix}/include" "${_quillon_prefix}/include/quillon/khronos")
set(QUILLON_SDK_PACKER "${_quillon_prefix}/share/quillon/tools/qmopack.py")
set(QUILLON_SDK_MAIN Quillon::main)
set(QUILLON_SDK_RUNTIME Quillon::runtime)
include("${CMAKE_CURRENT_LIST_DIR}/QuillonApp.cmake")
set(QuillonSDK_FOUND TRUE)
