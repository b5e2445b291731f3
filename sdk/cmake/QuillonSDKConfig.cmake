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
# One installed library as an imported target, unless a project made it already.
function(_quillon_import target location links)
  if(NOT TARGET ${target})
    add_library(${target} STATIC IMPORTED)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION "${location}"
      IMPORTED_LINK_INTERFACE_LANGUAGES CXX
      INTERFACE_LINK_LIBRARIES "${links}")
  endif()
endfunction()
# The platform stand-in below the runtime, and the process entry of host executables,
# kept apart from the runtime.
_quillon_import(Quillon::platform "${_quillon_platform}" "${QUILLON_PLATFORM_LINK_LIBRARIES}")
_quillon_import(Quillon::runtime "${_quillon_runtime}" "${QUILLON_RUNTIME_LINK_LIBRARIES}")
_quillon_import(Quillon::main "${_quillon_main}" Quillon::runtime)

set(QUILLON_SDK_HOSTED_DIR "${_quillon_prefix}/share/quillon/hosted")
set(QUILLON_SDK_STUBS_DIR "${_quillon_prefix}/share/quillon/hosted")
set(QUILLON_SDK_INCLUDE_DIRS "${_quillon_prefix}/include" "${_quillon_prefix}/include/quillon/khronos")
set(QUILLON_SDK_PACKER "${_quillon_prefix}/share/quillon/tools/qmopack.py")
set(QUILLON_SDK_MAIN Quillon::main)
set(QUILLON_SDK_RUNTIME Quillon::runtime)
include("${CMAKE_CURRENT_LIST_DIR}/QuillonApp.cmake")
set(QuillonSDK_FOUND TRUE)
