# Building hosted programs. Needs QUILLON_SDK_HOSTED_DIR, QUILLON_SDK_STUBS_DIR,
# QUILLON_SDK_INCLUDE_DIRS, QUILLON_SDK_PACKER (and, for quillon_add_app,
# QUILLON_SDK_MAIN and QUILLON_SDK_RUNTIME: the process entry and the runtime), set by
# QuillonSDKConfig.cmake or the SDK's own build.

# The flags of a hosted program: C, freestanding, position independent, hidden
# visibility for what it defines and, through visibility.h, for all it declares
# (PC-relative references, no GOT), no stack protector.
function(quillon_hosted_flags arch out)
  set(flags -std=c11 -ffreestanding -fPIE -fvisibility=hidden -include ${QUILLON_SDK_HOSTED_DIR}/visibility.h
      -fno-stack-protector -fno-asynchronous-unwind-tables -ffunction-sections -fdata-sections -O2 -DEGL_NO_X11)
  if(arch STREQUAL "x86_64")
    list(APPEND flags -fcf-protection=none)
  elseif(arch STREQUAL "aarch64")
    list(APPEND flags -mno-outline-atomics -mbranch-protection=none)
  else()
    message(FATAL_ERROR "Quillon: no hosted programs for architecture ${arch}")
  endif()
  foreach(dir IN LISTS QUILLON_SDK_INCLUDE_DIRS)
    list(APPEND flags -I${dir})
  endforeach()
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# quillon_sdk_objects(ARCH CC DIR_VAR OBJECTS_VAR [TARGET_VAR])
# The SDK's part of every program (start code, helpers, import stubs, link script),
# made once per architecture and compiler in a build tree and shared by every program
# packed there; TARGET_VAR names the target that makes them.
function(quillon_sdk_objects arch cc dir_var objects_var)
  string(MAKE_C_IDENTIFIER "${arch}_${cc}" key)
  set(sdk ${CMAKE_BINARY_DIR}/quillon_sdk_objects/${key})
  set(objects ${sdk}/start.o ${sdk}/helpers.o ${sdk}/imports.o ${sdk}/hosted.ld)
  get_property(made GLOBAL PROPERTY QUILLON_SDK_OBJECTS_${key} SET)
  if(NOT made)
    set_property(GLOBAL PROPERTY QUILLON_SDK_OBJECTS_${key} ON)
    file(MAKE_DIRECTORY ${sdk})
    quillon_hosted_flags(${arch} flags)
    foreach(part start helpers)
      set(extra)
      if(part STREQUAL "helpers")
        set(extra -fno-builtin)
      endif()
      add_custom_command(OUTPUT ${sdk}/${part}.o
        COMMAND ${cc} ${flags} ${extra} -c ${QUILLON_SDK_HOSTED_DIR}/${part}.c -o ${sdk}/${part}.o
        DEPENDS ${QUILLON_SDK_HOSTED_DIR}/${part}.c ${QUILLON_SDK_HOSTED_DIR}/visibility.h VERBATIM)
    endforeach()
    add_custom_command(OUTPUT ${sdk}/imports.o
      COMMAND ${cc} -c ${QUILLON_SDK_STUBS_DIR}/imports_${arch}.S -o ${sdk}/imports.o
      DEPENDS ${QUILLON_SDK_STUBS_DIR}/imports_${arch}.S VERBATIM)
    add_custom_command(OUTPUT ${sdk}/hosted.ld
      COMMAND ${CMAKE_COMMAND} -E copy ${QUILLON_SDK_HOSTED_DIR}/hosted.ld ${sdk}/hosted.ld
      DEPENDS ${QUILLON_SDK_HOSTED_DIR}/hosted.ld VERBATIM)
    add_custom_target(quillon_sdk_objects_${key} DEPENDS ${objects})
  endif()
  set(${dir_var} ${sdk} PARENT_SCOPE)
  set(${objects_var} ${objects} PARENT_SCOPE)
  if(ARGC GREATER 4)
    set(${ARGV4} quillon_sdk_objects_${key} PARENT_SCOPE)
  endif()
endfunction()

# quillon_pack(NAME ARCH arch CC compiler OUTPUT prefix SOURCES ... [CONFIG file] [SIGN key]
#              [FLAGS extra compile flags] [OBJECTS extra objects] [LOG file])
# Compiles the sources as a hosted program and packs it: prefix.S (the image for a
# host executable), prefix.code, prefix.data, prefix.meta, prefix.elf. With LOG the
# packer's messages and exit status go to that file and a refusal does not fail the
# build (for testing refusals).
function(quillon_pack name)
  # Looked up once a configuration: the search runs the interpreter, which adds up over
  # many programs. Not kept in the cache, so that a Python3_EXECUTABLE given later holds.
  get_property(python GLOBAL PROPERTY QUILLON_PYTHON)
  if(NOT python)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(python ${Python3_EXECUTABLE})
    set_property(GLOBAL PROPERTY QUILLON_PYTHON ${python})
  endif()
  cmake_parse_arguments(P "" "ARCH;CC;OUTPUT;CONFIG;SIGN;LOG" "SOURCES;FLAGS;OBJECTS" ${ARGN})
  quillon_hosted_flags(${P_ARCH} flags)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.qmo)
  file(MAKE_DIRECTORY ${dir})
  quillon_sdk_objects(${P_ARCH} ${P_CC} sdk sdk_objects)
  set(objects)
  foreach(src IN LISTS P_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME_WE)
    set(obj ${dir}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${P_CC} ${flags} ${P_FLAGS} -c ${abs} -o ${obj}
      DEPENDS ${abs} ${QUILLON_SDK_HOSTED_DIR}/visibility.h IMPLICIT_DEPENDS C ${abs} VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  list(APPEND objects ${P_OBJECTS})

  set(options)
  set(depends ${objects} ${sdk_objects} ${QUILLON_SDK_PACKER})
  if(P_CONFIG)
    get_filename_component(cfg ${P_CONFIG} ABSOLUTE)
    list(APPEND options --config ${cfg})
    list(APPEND depends ${cfg})
  endif()
  if(P_SIGN)
    get_filename_component(key ${P_SIGN} ABSOLUTE)
    list(APPEND options --sign ${key})
    list(APPEND depends ${key})
  endif()
  set(out ${P_OUTPUT})
  if(P_LOG)
    add_custom_command(
      OUTPUT ${P_LOG}
      COMMAND sh -c "\"$0\" \"$@\" >'${P_LOG}' 2>&1; echo \"exit status $?\" >>'${P_LOG}'"
              ${python} ${QUILLON_SDK_PACKER} --arch ${P_ARCH} --cc ${P_CC} --sdk-lib ${sdk}
              ${options} -o ${out} ${objects}
      DEPENDS ${depends}
      VERBATIM)
    return()
  endif()
  add_custom_command(
    OUTPUT ${out}.S ${out}.code ${out}.data ${out}.meta ${out}.elf
    COMMAND ${python} ${QUILLON_SDK_PACKER} --arch ${P_ARCH} --cc ${P_CC} --sdk-lib ${sdk}
            ${options} -o ${out} ${objects}
    DEPENDS ${depends}
    COMMENT "Packing hosted program ${name} (${P_ARCH})"
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

# quillon_target_arch(VAR): the packer's name of the architecture being built.
function(quillon_target_arch var)
  set(arch ${CMAKE_SYSTEM_PROCESSOR})
  if(arch STREQUAL "AMD64" OR arch STREQUAL "amd64")
    set(arch x86_64)
  elseif(arch STREQUAL "arm64")
    set(arch aarch64)
  endif()
  set(${var} ${arch} PARENT_SCOPE)
endfunction()

# quillon_add_app(NAME SOURCES ... [CONFIG file] [SIGN key]
#                 [COMPILE_OPTIONS ...] [COMPILE_DEFINITIONS ...] [INCLUDE_DIRECTORIES ...])
# A host executable NAME for the architecture being built that holds the program; its
# main is the runtime's. The program's sources are compiled as a C object library
# (NAME_program: compile-commands entries, header dependencies as for any target) with
# the hosted flags and warnings on (-Wall -Wextra). Compile options, definitions and
# include folders come from the arguments and from the usual target commands on NAME
# (target_compile_definitions(NAME PRIVATE ...) and so on).
function(quillon_add_app name)
  cmake_parse_arguments(A "" "CONFIG;SIGN" "SOURCES;COMPILE_OPTIONS;COMPILE_DEFINITIONS;INCLUDE_DIRECTORIES" ${ARGN})
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if(NOT "C" IN_LIST languages OR NOT "CXX" IN_LIST languages)
    message(FATAL_ERROR "quillon_add_app(${name}): the project must enable C and CXX: the program is C, "
                        "the host executable links the runtime, which is C++. Write project(<name> C CXX).")
  endif()
  if(NOT A_SOURCES)
    message(FATAL_ERROR "quillon_add_app(${name}): no SOURCES")
  endif()
  quillon_target_arch(arch)
  quillon_hosted_flags(${arch} flags)

  set(program ${name}_program)
  add_library(${program} OBJECT ${A_SOURCES})
  # The hosted flags alone: no sanitizer or other options of the surrounding directory,
  # no -fPIC (position independence is the hosted flags' -fPIE).
  set_target_properties(${program} PROPERTIES
    COMPILE_OPTIONS "${flags};-Wall;-Wextra;${A_COMPILE_OPTIONS};$<TARGET_PROPERTY:${name},COMPILE_OPTIONS>"
    POSITION_INDEPENDENT_CODE OFF
    C_STANDARD 11 C_EXTENSIONS OFF
    LINKER_LANGUAGE C)
  target_compile_definitions(${program} PRIVATE ${A_COMPILE_DEFINITIONS}
                             $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  target_include_directories(${program} PRIVATE ${A_INCLUDE_DIRECTORIES}
                             $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)

  set(out ${CMAKE_CURRENT_BINARY_DIR}/${name}.qmo/image)
  if(NOT A_CONFIG)
    # An image without a configuration makes the runtime look for configuration files
    # beside the executable and stop on an alert when there are none: pack an empty one.
    set(A_CONFIG ${CMAKE_CURRENT_BINARY_DIR}/${name}.qmo/default.cnx)
    file(CONFIGURE OUTPUT ${A_CONFIG} CONTENT "# ${name}: no CONFIG given to quillon_add_app; the runtime's defaults hold\n")
  endif()
  set(extra CONFIG ${A_CONFIG})
  if(A_SIGN)
    list(APPEND extra SIGN ${A_SIGN})
  endif()
  quillon_pack(${name} ARCH ${arch} CC ${CMAKE_C_COMPILER} OUTPUT ${out} OBJECTS $<TARGET_OBJECTS:${program}> ${extra})
  add_custom_command(OUTPUT ${out}.o
    COMMAND ${CMAKE_C_COMPILER} -c ${out}.S -o ${out}.o
    DEPENDS ${out}.S ${out}.code ${out}.data ${out}.meta VERBATIM)
  add_executable(${name} ${out}.o)
  # Made before the program is packed: generators other than Ninja make a file of another
  # folder, or one shared by two targets, only through the target that makes it.
  quillon_sdk_objects(${arch} ${CMAKE_C_COMPILER} sdk_dir sdk_objects sdk_target)
  add_dependencies(${name} ${sdk_target})
  # NAME compiles nothing of its own: its compile properties are the program's.
  set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS "")
  set_property(TARGET ${name} PROPERTY COMPILE_DEFINITIONS "")
  set_property(TARGET ${name} PROPERTY INCLUDE_DIRECTORIES "")
  add_dependencies(${name} ${program})
  target_link_libraries(${name} PRIVATE ${QUILLON_SDK_MAIN} ${QUILLON_SDK_RUNTIME})
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
endfunction()
