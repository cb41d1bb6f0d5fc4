# authenticode_fixtures(<target>): the target's tests make their signed, tampered and unsigned
# files with tests/authenticode/make_fixtures.sh from the small program that folder builds.
function(authenticode_fixtures target)
  add_dependencies(${target} authenticode_program)
  target_compile_definitions(${target} PRIVATE
    PEMROW_AUTHENTICODE_FIXTURES="${PROJECT_SOURCE_DIR}/tests/authenticode/make_fixtures.sh"
    PEMROW_AUTHENTICODE_PROGRAM="${CMAKE_BINARY_DIR}/tests/authenticode/tiny_program.exe")
endfunction()
