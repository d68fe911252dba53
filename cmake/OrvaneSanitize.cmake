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
