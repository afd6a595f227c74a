# find_package(WideCapture) gives WideCapture::widecapture (shared), WideCapture::panorama and WideCapture::codec.
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/WideCapture)
install(TARGETS widecapture panorama codec EXPORT WideCaptureTargets)
install(DIRECTORY include/kavrin TYPE INCLUDE)
install(EXPORT WideCaptureTargets NAMESPACE WideCapture:: DESTINATION ${package_dir})
write_basic_package_version_file(WideCaptureConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/WideCaptureConfig.cmake ${PROJECT_BINARY_DIR}/WideCaptureConfigVersion.cmake
        DESTINATION ${package_dir})

# pkg-config's file names the prefix, which is known only when installing.
set(install_prefix @install_prefix@)
configure_file(cmake/widecapture.pc.in widecapture.pc.in @ONLY)
install(CODE "set(install_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(${PROJECT_BINARY_DIR}/widecapture.pc.in ${PROJECT_BINARY_DIR}/widecapture.pc @ONLY)")
install(FILES ${PROJECT_BINARY_DIR}/widecapture.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# For a desktop JVM, with the stand-in for Android's Bitmap class.
if(TARGET widecapture_jar)
  install_jar(widecapture_jar DESTINATION ${CMAKE_INSTALL_DATADIR}/java)
endif()
