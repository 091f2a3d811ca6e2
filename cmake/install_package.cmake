# What a host finds after `cmake --install`: the CMake package
# (find_package(Dalmer CONFIG) gives the target Dalmer::Dalmer) and dalmer.pc
# for pkg-config, both in the library directory.
include(CMakePackageConfigHelpers)

set(DALMER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Dalmer)
install(EXPORT DalmerTargets
  NAMESPACE Dalmer::
  FILE DalmerTargets.cmake
  DESTINATION ${DALMER_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/DalmerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/DalmerConfig.cmake
  INSTALL_DESTINATION ${DALMER_CMAKE_DIR})
# Releases of one major version keep the interface of the earlier ones, as
# the SONAME says.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/DalmerConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/DalmerConfig.cmake
  ${PROJECT_BINARY_DIR}/DalmerConfigVersion.cmake
  DESTINATION ${DALMER_CMAKE_DIR}
  COMPONENT development)

# dalmer.pc is written when it is installed, so that it names the prefix of
# that install (`cmake --install --prefix` may differ from the one
# configured).  A static libDalmer needs nothing beyond the C library either,
# so Libs.private stays empty.
install(CODE "
  set(DALMER_PC_VERSION \"${PROJECT_VERSION}\")
  set(DALMER_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(DALMER_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(DALMER_PC_TEMPLATE \"${PROJECT_SOURCE_DIR}/cmake/dalmer.pc.in\")
  set(DALMER_PC_FILE \"${PROJECT_BINARY_DIR}/pkgconfig/dalmer.pc\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/write_pkgconfig.cmake\")
" COMPONENT development)
