# The installer's Authenticode verdict: `osslsigncode verify` on Linux.
add_library(pemrow_platform_signature STATIC ${CMAKE_CURRENT_LIST_DIR}/linux/installer_signature.cpp)
target_link_libraries(pemrow_platform_signature PUBLIC pemrow_platform)

pemrow_test(NAME platform_signature_test TIER integration
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/linux/installer_signature_test.cpp
  LIBS pemrow_platform_signature)
authenticode_fixtures(platform_signature_test)
