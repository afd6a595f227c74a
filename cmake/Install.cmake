# find_package(WideCapture) gives WideCapture::widecapture (shared), WideCapture::panorama and WideCapture::codec.
include(CMakePackageConfigHelpers)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/WideCapture)
install(TARGETS widecapture panorama codec EXPORT WideCaptureTargets)
install(DIRECTORY include/kavrin TYPE INCLUDE)
install(EXPORT WideCaptureTargets NAMESPACE WideCapture:: DESTINATION ${package_dir})
write_basic_package_version_file(WideCaptureConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES cmake/WideCaptureConfig.cmake ${PROJECT_BINARY_DIR}/WideCaptureConfigVersion.cmake
        DESTINATION ${package_dir})
