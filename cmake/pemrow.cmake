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
  # Listing a program's cases is bounded only against a hang: on a loaded machine, or under the
  # sanitizers, the five seconds CMake allows by default can pass before a program has started.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 600
    PROPERTIES LABELS ${T_TIER} TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
  pemrow_sanitized_always(${T_NAME} ${T_TIER})
endfunction()

# The unit and integration tests of core, the link, the records, the sync agent and the stand-in run
# under the sanitizers in every `./x test`: the target `sanitized_always` builds them, and their cases
# carry the label `sanitized_always` beside their tier. The whole sanitizer tier (PEMROW_SANITIZERS=1)
# would take a cold CI run on two cores past an hour; these are a third of its build.
add_custom_target(sanitized_always)
function(pemrow_sanitized_always target tier)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT tier MATCHES "^(unit|integration)$"
     OR NOT (folder MATCHES "^(core|link|standin|pemrow-sync)(/|$)" OR folder MATCHES "(^|/)records$"))
    return()
  endif()
  add_dependencies(sanitized_always ${target})
  # A second label cannot pass through gtest_discover_tests' properties (it flattens lists), so it
  # is set once the cases are listed, on the list that discovery leaves in <target>_TESTS.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_sanitized_always.cmake)
  file(WRITE ${script}
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${tier};sanitized_always\")\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# pemrow_container_probe(<target>)
# A helper that a test copies into a container and runs there, from any image: linked statically,
# and never under the sanitizers, whose runtimes cannot be linked statically (the asan build's flags
# are the whole tree's, so they are taken back here).
function(pemrow_container_probe target)
  target_compile_options(${target} PRIVATE -fno-sanitize=all)
  target_link_options(${target} PRIVATE -fno-sanitize=all -static)
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/authenticode_fixtures.cmake)
