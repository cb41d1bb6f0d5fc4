# The base facilities: pipes, the user's identity, path rules, the registry, child processes (and
# the environment they start with), the running program's path and the set-up of system libraries.
add_library(pemrow_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/linux/child_environment.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/child_process.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/handle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/libraries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/path_rules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/pipe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/program_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/registry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/user.cpp)
find_package(OpenSSL REQUIRED)
target_link_libraries(pemrow_platform PUBLIC pemrow_error PRIVATE OpenSSL::Crypto)

pemrow_test(NAME platform_base_test TIER unit
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/linux/child_process_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/libraries_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/pipe_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/path_rules_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/linux/registry_test.cpp
  LIBS pemrow_platform pemrow_runtime pemrow_test_env)
