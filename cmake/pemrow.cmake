# Shared build conventions. Areas are folders; a folder with a CMakeLists.txt is added by its parent
# through pemrow_add_subdirs, so a new area needs no edit outside itself.

# Adds every immediate subfolder of DIR that holds a CMakeLists.txt, in name order.
function(pemrow_add_subdirs dir)
  # Globbed again at each build, so a new area is picked up without running cmake by hand.
  file(GLOB children CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${dir}/${child} AND EXISTS ${dir}/${child}/CMakeLists.txt
       AND NOT child MATCHES "^(build|node_modules|\\.)")
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# pemrow_test(NAME <name> TIER <unit|integration|engine|pages|e2e> SOURCES ... [LIBS ...]
#             [PROPERTIES <ctest property> <value> ...])
# A GoogleTest program whose cases CTest lists one by one, labelled with the tier so that
# `ctest -L unit` runs one tier. Cases are listed when the tests run, not at build time, so a
# build never runs a test binary. Each case runs in a process of its own, so a suite's shared
# set-up runs once per case: cases that share outside state take a RESOURCE_LOCK.
function(pemrow_test)
  cmake_parse_arguments(T "" "NAME;TIER;TIMEOUT" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} pemrow_gtest_main Threads::Threads)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${T_TIER} TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
endfunction()
