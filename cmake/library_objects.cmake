# The library's objects, compiled here or taken from another build folder.
#
# The library does not depend on the Python it is built for, so builds of
# one tree that differ only in their Python (CI's test builds on each
# CPython) can compile it once: with VIVAZADE_LIBRARY_FROM naming the build
# folder of such a build, this one links that folder's library objects into
# its own libvelrix110.so instead of compiling them again.  The link, the
# exports and the install are this build's own, as always.
#
# Every build that compiles the library records in its folder
# (velrix110-objects.cmake) its objects and what they were compiled from:
# the source tree and its list of library sources, the compiler, the
# library target's flags and definitions, and HiGHS's headers.  A build
# that takes them writes the same for itself (velrix110-key.cmake), and
# before it links, library_objects_check.cmake refuses any difference and
# any library source newer than that folder's library.

set(VIVAZADE_LIBRARY_FROM "" CACHE PATH
    "Build folder of this tree, same options, whose library objects are linked here instead of compiled")

# Sets `out` to what the library target is built from: `sources`, or the
# objects of VIVAZADE_LIBRARY_FROM.
function(velrix_library_inputs sources out)
  set(relative "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH name "${PROJECT_SOURCE_DIR}" "${source}")
    list(APPEND relative "${name}")
  endforeach()
  list(SORT relative)
  set(VELRIX_SOURCE_NAMES "${relative}" PARENT_SCOPE)
  if(NOT VIVAZADE_LIBRARY_FROM)
    set(${out} "${sources}" PARENT_SCOPE)
    return()
  endif()
  get_filename_component(from "${VIVAZADE_LIBRARY_FROM}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  get_filename_component(here "${CMAKE_BINARY_DIR}" REALPATH)
  get_filename_component(there "${from}" REALPATH)
  if(here STREQUAL there)
    message(FATAL_ERROR "VIVAZADE_LIBRARY_FROM: ${from} is this build's own folder")
  endif()
  if(NOT EXISTS "${from}/velrix110-objects.cmake")
    message(FATAL_ERROR "VIVAZADE_LIBRARY_FROM: ${from} holds no library compiled by a build of vivazade")
  endif()
  include("${from}/velrix110-objects.cmake")
  foreach(file IN LISTS VELRIX_RECORDED_OBJECTS VELRIX_RECORDED_LIBRARY)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "VIVAZADE_LIBRARY_FROM: ${file} is missing: build ${from} first")
    endif()
  endforeach()
  message(STATUS "The library's objects come from ${from}")
  set(${out} "${VELRIX_RECORDED_OBJECTS}" PARENT_SCOPE)
  set(VELRIX_OBJECTS_FROM "${from}" PARENT_SCOPE)
endfunction()

# What the objects of `target` are compiled from, besides their sources'
# contents; the target's own settings as generator expressions.  Its include
# folders are left out: they are the tree's and this build folder's copy of
# HiGHS's headers, whose contents count instead.
function(velrix_objects_key target out)
  file(GLOB_RECURSE headers "${HIGHS_INCLUDE}/*")
  list(SORT headers)
  set(sums "")
  foreach(header IN LISTS headers)
    file(SHA256 "${header}" sum)
    file(RELATIVE_PATH name "${HIGHS_INCLUDE}" "${header}")
    string(APPEND sums "${name} ${sum}\n")
  endforeach()
  string(SHA256 highs "${sums}")
  string(SHA256 sources "${VELRIX_SOURCE_NAMES}")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  set(t ${target})
  string(CONCAT key
    "tree: ${PROJECT_SOURCE_DIR}\n"
    "library sources (list): ${sources}\n"
    "compiler: ${CMAKE_CXX_COMPILER} ${CMAKE_CXX_COMPILER_VERSION}\n"
    "build type: ${CMAKE_BUILD_TYPE}, flags: ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${type}}\n"
    "options: $<TARGET_PROPERTY:${t},COMPILE_OPTIONS>\n"
    "definitions: $<TARGET_PROPERTY:${t},COMPILE_DEFINITIONS>\n"
    "C++ $<TARGET_PROPERTY:${t},CXX_STANDARD>, position independent: $<TARGET_PROPERTY:${t},POSITION_INDEPENDENT_CODE>, "
    "visibility: $<TARGET_PROPERTY:${t},CXX_VISIBILITY_PRESET> $<TARGET_PROPERTY:${t},VISIBILITY_INLINES_HIDDEN>\n"
    "HiGHS headers: ${highs}")
  set(${out} "${key}" PARENT_SCOPE)
endfunction()

# Once the library target is set up: a build that compiles it records its
# objects; one that takes them checks them before every link.
function(velrix_record_objects target)
  velrix_objects_key(${target} key)
  if(NOT VELRIX_OBJECTS_FROM)
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/velrix110-objects.cmake" CONTENT
      "set(VELRIX_RECORDED_KEY [==[${key}]==])
set(VELRIX_RECORDED_OBJECTS [==[$<TARGET_OBJECTS:${target}>]==])
set(VELRIX_RECORDED_LIBRARY [==[$<TARGET_FILE:${target}>]==])
set(VELRIX_RECORDED_SOURCES [==[${VELRIX_SOURCE_NAMES}]==])
")
    return()
  endif()
  # A record left by an earlier build in this folder that compiled the
  # library would name objects this folder's library no longer holds.
  file(REMOVE "${CMAKE_BINARY_DIR}/velrix110-objects.cmake")
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/velrix110-key.cmake" CONTENT "set(VELRIX_KEY [==[${key}]==])\n")
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  add_custom_target(${target}_objects_check
    COMMAND "${CMAKE_COMMAND}" "-DFROM=${VELRIX_OBJECTS_FROM}" "-DKEY_FILE=${CMAKE_BINARY_DIR}/velrix110-key.cmake"
            "-DTREE=${PROJECT_SOURCE_DIR}"
            -P "${PROJECT_SOURCE_DIR}/cmake/library_objects_check.cmake"
    VERBATIM)
  add_dependencies(${target} ${target}_objects_check)
endfunction()
