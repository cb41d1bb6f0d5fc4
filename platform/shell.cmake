# The window shell: GTK 3 windows holding WebKitGTK 4.1 web views, the page bridge, the embedded
# asset scheme, the single-instance guard and the desktop helpers (clipboard, yes/no box, links).
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
find_package(nlohmann_json REQUIRED)
find_package(Boost 1.81 REQUIRED)

add_library(pemrow_platform_shell STATIC
  ${CMAKE_CURRENT_LIST_DIR}/shell/app_scheme.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/automation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/byte_channel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/clipboard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/file_drop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/file_drop_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/file_picker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/known_folders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/main_thread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/memory_monitor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/message_box.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/open_url.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/page_bridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/shell.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/single_instance.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/window_factory.cpp)
target_link_libraries(pemrow_platform_shell
  PUBLIC pemrow_error nlohmann_json::nlohmann_json Boost::headers Threads::Threads
  PRIVATE PkgConfig::WEBKITGTK pemrow_platform)

pemrow_test(NAME platform_shell_test TIER unit
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell/file_drop_paths_test.cpp ${CMAKE_CURRENT_LIST_DIR}/shell/main_thread_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shell/memory_monitor_test.cpp ${CMAKE_CURRENT_LIST_DIR}/shell/open_url_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/shell/single_instance_test.cpp
  LIBS pemrow_platform_shell pemrow_platform pemrow_test_env PkgConfig::WEBKITGTK)

# The shell with real pages needs a display: it runs under Xvfb and a private session bus.
add_executable(platform_shell_pages_test ${CMAKE_CURRENT_LIST_DIR}/shell/shell_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/byte_channel_test.cpp)
target_link_libraries(platform_shell_pages_test PRIVATE pemrow_platform_shell PkgConfig::WEBKITGTK GTest::gtest GTest::gtest_main)
# Its display search starts at a number no other test under xvfb-run starts at (see tests/e2e).
add_test(NAME platform_shell_pages_test
  COMMAND xvfb-run -a -n 120 -s "-screen 0 1024x768x24" dbus-run-session -- $<TARGET_FILE:platform_shell_pages_test>)
set_tests_properties(platform_shell_pages_test PROPERTIES LABELS e2e TIMEOUT 120
  ENVIRONMENT "WEBKIT_DISABLE_COMPOSITING_MODE=1")

# The yes/no box on a private desktop, in the integration tier so that it also runs under the
# sanitizers. GLib's slice allocator keeps freed list nodes readable; with malloc behind GLib's
# lists the sanitizers see a freed node read.
pemrow_test(NAME platform_message_box_test TIER integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell/message_box_test.cpp
  LIBS pemrow_platform_shell pemrow_desktop_session PkgConfig::WEBKITGTK
  PROPERTIES ENVIRONMENT G_SLICE=always-malloc)
