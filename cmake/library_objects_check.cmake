# Run before a build links library objects compiled in another build folder
# (library_objects.cmake):
#
#   cmake -DFROM=folder -DKEY_FILE=file -DTREE=folder -P library_objects_check.cmake
#
# Stops with an error unless FROM's objects were compiled as this build
# would compile them (the key in KEY_FILE), all are there, and neither their
# sources in the source tree TREE nor the library's headers are newer than
# FROM's library, which is linked after all its objects are compiled.
set(again "build that folder again first (its pip install, with the options of this build)")
include("${FROM}/velrix110-objects.cmake")
include("${KEY_FILE}")
if(NOT VELRIX_RECORDED_KEY STREQUAL VELRIX_KEY)
  # The keys line by line (their lists' separators shown as spaces).
  foreach(key IN ITEMS VELRIX_RECORDED_KEY VELRIX_KEY)
    string(REPLACE ";" " " ${key} "${${key}}")
    string(REPLACE "\n" ";" ${key} "${${key}}")
  endforeach()
  list(LENGTH VELRIX_KEY lines)
  list(LENGTH VELRIX_RECORDED_KEY recorded_lines)
  if(NOT lines EQUAL recorded_lines)
    list(JOIN VELRIX_RECORDED_KEY "\n    " there)
    list(JOIN VELRIX_KEY "\n    " here)
    set(differences "\n  there:\n    ${there}\n  here:\n    ${here}")
  else()
    set(differences "")
    math(EXPR last "${lines} - 1")
    foreach(i RANGE ${last})
      list(GET VELRIX_RECORDED_KEY ${i} there)
      list(GET VELRIX_KEY ${i} here)
      if(NOT there STREQUAL here)
        string(APPEND differences "\n  there: ${there}\n  here:  ${here}")
      endif()
    endforeach()
  endif()
  message(FATAL_ERROR "VIVAZADE_LIBRARY_FROM: the library objects of ${FROM} were compiled "
                      "otherwise than this build compiles them:${differences}\n${again}")
endif()
foreach(file IN LISTS VELRIX_RECORDED_OBJECTS VELRIX_RECORDED_LIBRARY)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "VIVAZADE_LIBRARY_FROM: ${file} is missing: ${again}")
  endif()
endforeach()
list(TRANSFORM VELRIX_RECORDED_SOURCES PREPEND "${TREE}/")
file(GLOB_RECURSE headers "${TREE}/src/libvelrix/*")
list(FILTER headers EXCLUDE REGEX "\\.cpp$")
foreach(source IN LISTS VELRIX_RECORDED_SOURCES headers)
  if("${source}" IS_NEWER_THAN "${VELRIX_RECORDED_LIBRARY}")
    message(FATAL_ERROR "VIVAZADE_LIBRARY_FROM: ${source} changed after the library of ${FROM} was linked: "
                        "${again}")
  endif()
endforeach()
