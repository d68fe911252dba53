# Sources compiled on their own instead of in a batch. A source that cannot share a batch (it
# would clash with another source of its target, in whichever batch it lands) is listed here, as a
# path from the project root; renaming its file-local names so that they are distinct within the
# whole target is the better fix, and the list is empty.
set(_orvane_unity_alone)

# Marks the sources above in the folder whose targets compile them; called once every folder is read.
function(orvane_unity_exclusions)
  foreach(_f ${_orvane_unity_alone})
    string(REGEX MATCH "^[^/]+" _top "${_f}")
    if((_top STREQUAL "tests" AND NOT ORVANE_BUILD_TESTS) OR (_top STREQUAL "bench" AND NOT ORVANE_BUILD_BENCH)
       OR (ORVANE_CORE_ONLY AND NOT _top STREQUAL "core" AND NOT _top STREQUAL "tests"))
      continue()
    endif()
    set_source_files_properties("${PROJECT_SOURCE_DIR}/${_f}" DIRECTORY "${PROJECT_SOURCE_DIR}/${_top}"
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()
