# Install rules: the library, the host-facing headers, the resources, the CMake package and the pkg-config file.
include(CMakePackageConfigHelpers)

set(PELORA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/PeloraLinquoSDK)

install(TARGETS PeloraLinquoSDK EXPORT PeloraLinquoSDKTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ ${PROJECT_BINARY_DIR}/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h" PATTERN "gtk" EXCLUDE)

# The display backend, when built: its own export set, so a host that does not ask for it needs no GTK.
if(PELORA_GTK_BUILT)
  install(TARGETS PeloraLinquoSDKGtk EXPORT PeloraLinquoSDKGtkTargets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/platform/gtk DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/platform)
  install(EXPORT PeloraLinquoSDKGtkTargets NAMESPACE pelora:: DESTINATION ${PELORA_CMAKE_DIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/PeloraLinquoSDK/resources/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/PeloraLinquoSDK PATTERN "README.md" EXCLUDE)

install(EXPORT PeloraLinquoSDKTargets NAMESPACE pelora:: DESTINATION ${PELORA_CMAKE_DIR})
# ON or OFF for the package file (BUILD_SHARED_LIBS may be unset, which means a static kit).
if(BUILD_SHARED_LIBS)
  set(PELORA_SHARED_KIT ON)
else()
  set(PELORA_SHARED_KIT OFF)
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/PeloraLinquoSDKConfig.cmake.in
  ${PROJECT_BINARY_DIR}/PeloraLinquoSDKConfig.cmake INSTALL_DESTINATION ${PELORA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/PeloraLinquoSDKConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/PeloraLinquoSDKConfig.cmake ${PROJECT_BINARY_DIR}/PeloraLinquoSDKConfigVersion.cmake
  DESTINATION ${PELORA_CMAKE_DIR})

# pkg-config: paths relative to ${prefix} when they are, so the file follows an install with another --prefix.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(PELORA_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(PELORA_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
set(PELORA_PC_CFLAGS "")
if(BUILD_SHARED_LIBS)
  set(PELORA_PC_CFLAGS " -DPELORA_SHARED_BUILD")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/PeloraLinquoSDK.pc.in ${PROJECT_BINARY_DIR}/PeloraLinquoSDK.pc @ONLY)
install(CODE "
  set(pc_prefix \"\${CMAKE_INSTALL_PREFIX}\")
  file(READ \"${PROJECT_BINARY_DIR}/PeloraLinquoSDK.pc\" pc)
  string(REGEX REPLACE \"^prefix=[^\\n]*\" \"prefix=\${pc_prefix}\" pc \"\${pc}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/PeloraLinquoSDK.installed.pc\" \"\${pc}\")
")
install(FILES ${PROJECT_BINARY_DIR}/PeloraLinquoSDK.installed.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  RENAME PeloraLinquoSDK.pc)
