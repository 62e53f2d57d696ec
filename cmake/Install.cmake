# Installs the library, its import library, the headers and the package file. The simulator and the
# development settings stay in the build tree.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Vantorel)
install(TARGETS vantorel qk_headers EXPORT Vantorel INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/qk TYPE INCLUDE)
install(EXPORT Vantorel NAMESPACE Vantorel:: FILE VantorelConfig.cmake DESTINATION ${package_dir})

write_basic_package_version_file(VantorelConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VantorelConfigVersion.cmake DESTINATION ${package_dir})
