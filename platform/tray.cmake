# The notification-area icon (Ayatana AppIndicator) and the window geometry the tray panel needs.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TRAY_DEPS REQUIRED IMPORTED_TARGET gtk+-3.0 ayatana-appindicator3-0.1)

add_library(pemrow_platform_tray STATIC ${CMAKE_CURRENT_LIST_DIR}/tray/tray_icon.cpp ${CMAKE_CURRENT_LIST_DIR}/tray/window_geometry.cpp)
target_link_libraries(pemrow_platform_tray PUBLIC pemrow_error PRIVATE PkgConfig::TRAY_DEPS)

pemrow_test(NAME platform_tray_test TIER integration TIMEOUT 300
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray/tray_icon_test.cpp ${CMAKE_CURRENT_LIST_DIR}/tray/tray_lost_registration_test.cpp
  LIBS pemrow_platform_tray pemrow_desktop_session pemrow_test_env PkgConfig::TRAY_DEPS ${CMAKE_DL_LIBS})
# The lost-registration case stands in for two GLib calls the indicator library makes: the
# program's own definitions must be visible to that library.
set_target_properties(platform_tray_test PROPERTIES ENABLE_EXPORTS TRUE)
