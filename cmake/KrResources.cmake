# kr_add_resources(<target> <file>...)
# Compiles the files into <target> as embedded resources that kr_resource_load finds by name.
# A resource is named after its file name (without the folder); lookups ignore the letter case
# of ASCII letters, as the Windows resource lookup does. Call it on the executable or shared
# library that ships the resources (a static library would let the linker drop them), as often
# as needed. The byte arrays are regenerated whenever a file changes.
set(_KR_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KrEmbedResources.cmake)

function(kr_add_resources target)
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "STATIC_LIBRARY" OR _type STREQUAL "OBJECT_LIBRARY")
    message(FATAL_ERROR "kr_add_resources: ${target} is a ${_type}; embed resources in the executable or shared library")
  endif()
  if(NOT ARGN)
    message(FATAL_ERROR "kr_add_resources: no files given for ${target}")
  endif()

  set(_files)
  set(_names)
  foreach(_file IN LISTS ARGN)
    get_filename_component(_path ${_file} ABSOLUTE)
    get_filename_component(_name ${_path} NAME)
    string(TOUPPER "${_name}" _key)
    if(_key IN_LIST _names)
      message(FATAL_ERROR "kr_add_resources: two resources of ${target} are named ${_name} (names ignore case)")
    endif()
    list(APPEND _names ${_key})
    list(APPEND _files ${_path})
  endforeach()

  get_property(_count TARGET ${target} PROPERTY KR_RESOURCE_SETS)
  if(NOT _count)
    set(_count 0)
  endif()
  math(EXPR _next "${_count} + 1")
  set_property(TARGET ${target} PROPERTY KR_RESOURCE_SETS ${_next})

  set(_output ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources_${_count}.cpp)
  string(REPLACE ";" "|" _file_arg "${_files}")
  add_custom_command(
    OUTPUT ${_output}
    COMMAND ${CMAKE_COMMAND} "-DKR_RESOURCE_FILES=${_file_arg}" -DKR_RESOURCE_OUTPUT=${_output}
            -P ${_KR_RESOURCES_SCRIPT}
    DEPENDS ${_files} ${_KR_RESOURCES_SCRIPT}
    COMMENT "Embedding resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE ${_output})
  target_link_libraries(${target} PRIVATE kr_helpers)
endfunction()
