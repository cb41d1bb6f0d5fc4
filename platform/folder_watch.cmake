# Change notifications on a folder tree with a stop event (inotify and an eventfd here).
add_library(pemrow_platform_folder_watch STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/folder_watch.cpp)
target_link_libraries(pemrow_platform_folder_watch PUBLIC pemrow_platform pemrow_error)

pemrow_test(NAME platform_folder_watch_test TIER unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/linux/folder_watch_test.cpp
  LIBS pemrow_platform_folder_watch pemrow_test_env)
