# Whether a folder lies on a network file system, decided from the mount table without touching it.
add_library(pemrow_platform_network_folder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/linux/mount_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/linux/network_folder.cpp)
target_link_libraries(pemrow_platform_network_folder PUBLIC pemrow_platform)

pemrow_test(NAME platform_network_folder_test TIER unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/linux/mount_table_test.cpp
  LIBS pemrow_platform_network_folder pemrow_test_env)
target_compile_definitions(platform_network_folder_test PRIVATE
  PEMROW_MOUNT_TABLES="${CMAKE_CURRENT_LIST_DIR}/linux/testdata")
