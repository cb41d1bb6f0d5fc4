# Trees of files built beneath an open folder without following links (downloads).
add_library(pemrow_platform_file_tree STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/file_tree.cpp)
target_link_libraries(pemrow_platform_file_tree PUBLIC pemrow_platform pemrow_error)
