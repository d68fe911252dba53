# Sanitizer builds (scripts/sanitize runs them): `address` checks memory, leaks and undefined
# behaviour, `thread` checks data races. Every target gets the flags, the libraries as well as the
# tests, so a report's both sides are instrumented; what is left uninstrumented is third-party.
set(ORVANE_SANITIZE "" CACHE STRING "Build with sanitizers: address (with undefined behaviour) or thread")
set_property(CACHE ORVANE_SANITIZE PROPERTY STRINGS "" address thread)

if(ORVANE_SANITIZE STREQUAL "address")
  set(_orvane_sanitize_flags -fsanitize=address,undefined)
elseif(ORVANE_SANITIZE STREQUAL "thread")
  set(_orvane_sanitize_flags -fsanitize=thread)
elseif(NOT ORVANE_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVANE_SANITIZE is '${ORVANE_SANITIZE}': use address or thread (or leave it empty)")
endif()

if(_orvane_sanitize_flags)
  # Line tables (not full debug information) are enough for reports that name file and line, and
  # keep the batched compiles and the links fast.
  add_compile_options(${_orvane_sanitize_flags} -fno-omit-frame-pointer -g1)
  add_link_options(${_orvane_sanitize_flags})
endif()

# Every program of a thread build makes a clone that shares memory as a copy (the reason is in
# scripts/sanitizers/clone_copy.cpp). Called once all targets exist.
function(orvane_sanitize_programs)
  if(NOT ORVANE_SANITIZE STREQUAL "thread")
    return()
  endif()
  set(source ${CMAKE_SOURCE_DIR}/scripts/sanitizers/clone_copy.cpp)
  set(pending ${CMAKE_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE ${source})
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
      endif()
    endforeach()
  endwhile()
endfunction()
