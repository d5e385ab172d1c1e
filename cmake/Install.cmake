# cmake --install: the host in bin, the module, its engine and presenter in
# lib/morris (where the installed host looks, relative to itself), and the
# plugin interface as the CMake package Morris, for find_package(Morris).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MORRIS_INSTALL_PLUGIN_DIR ${CMAKE_INSTALL_LIBDIR}/morris)
set(MORRIS_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Morris)

install(TARGETS morris_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS morris morris_engine morris_presenter LIBRARY DESTINATION ${MORRIS_INSTALL_PLUGIN_DIR})

# The interface headers, as the target Morris::interface.
add_library(morris_interface INTERFACE)
target_include_directories(morris_interface INTERFACE
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/Interface>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/morris>)
target_compile_features(morris_interface INTERFACE cxx_std_20)
set_target_properties(morris_interface PROPERTIES EXPORT_NAME interface)
install(TARGETS morris_interface EXPORT MorrisTargets)
install(FILES Interface/Game.h Interface/Engine.h Interface/Presenter.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/morris)
install(EXPORT MorrisTargets NAMESPACE Morris:: DESTINATION ${MORRIS_INSTALL_CMAKE_DIR})

configure_package_config_file(cmake/MorrisConfig.cmake.in
    ${PROJECT_BINARY_DIR}/MorrisConfig.cmake
    INSTALL_DESTINATION ${MORRIS_INSTALL_CMAKE_DIR}
    PATH_VARS CMAKE_INSTALL_BINDIR MORRIS_INSTALL_PLUGIN_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MorrisConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MorrisConfig.cmake ${PROJECT_BINARY_DIR}/MorrisConfigVersion.cmake
    DESTINATION ${MORRIS_INSTALL_CMAKE_DIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morris)

# cpack -G DEB in the build directory: a package of all of the above.
set(CPACK_PACKAGE_NAME morris)
set(CPACK_PACKAGE_VENDOR "The Nine Men's Morris developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Nine Men's Morris at the terminal, with a computer opponent")
set(CPACK_PACKAGE_CONTACT "Nine Men's Morris developers <morris@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
