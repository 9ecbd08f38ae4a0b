# The real display backend (GTK 4 + WebKitGTK 6.0): a library of its own, pelora::gtk, next to pelora::sdk. Only a
# host that links it takes on GTK and WebKitGTK; the kit's library never does. Included after the kit's targets.
#
# PELORA_BUILD_GTK (CMakeLists.txt) says whether it is built: ON needs GTK, AUTO builds it when GTK is found.

set(PELORA_GTK_BUILT OFF)
set(PELORA_GTK_X11 OFF)  # the display built with Xlib
if(NOT PELORA_BUILD_GTK STREQUAL "OFF")
  find_package(PkgConfig REQUIRED)
  if(PELORA_BUILD_GTK STREQUAL "ON")
    pkg_check_modules(PELORA_GTK REQUIRED IMPORTED_TARGET gtk4 webkitgtk-6.0)
  else()
    pkg_check_modules(PELORA_GTK IMPORTED_TARGET gtk4 webkitgtk-6.0)
  endif()
  if(PELORA_GTK_FOUND)
    set(PELORA_GTK_BUILT ON)
    # On X11 the display keeps its windows within the screen itself, through Xlib (GTK 4 has no call to move one).
    pkg_check_modules(PELORA_X11 IMPORTED_TARGET x11)
    if(PELORA_X11_FOUND)
      set(PELORA_GTK_X11 ON)
    endif()
  else()
    message(STATUS "GTK 4 / WebKitGTK 6.0 not found: building without the display backend (pelora::gtk)")
  endif()
endif()

if(PELORA_GTK_BUILT)
  file(GLOB_RECURSE PELORA_GTK_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/gtk/*.cpp
       ${PROJECT_SOURCE_DIR}/src/platform/web/WebKit*.cpp)
  add_library(pelora_gtk_objects OBJECT ${PELORA_GTK_SOURCES})
  pelora_library_objects(pelora_gtk_objects)
  target_link_libraries(pelora_gtk_objects PUBLIC nlohmann_json::nlohmann_json PRIVATE PkgConfig::PELORA_GTK)
  if(PELORA_GTK_X11)
    target_link_libraries(pelora_gtk_objects PRIVATE PkgConfig::PELORA_X11)
    target_compile_definitions(pelora_gtk_objects PRIVATE PELORA_GTK_X11=1)
  endif()

  # What a host links: a static kit gets an archive beside libPeloraLinquoSDK.a; a shared kit a library of its own
  # that calls into libPeloraLinquoSDK.so (whose platform layer is exported for it, see CMakeLists.txt).
  add_library(PeloraLinquoSDKGtk $<TARGET_OBJECTS:pelora_gtk_objects> ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  add_library(pelora::gtk ALIAS PeloraLinquoSDKGtk)
  target_link_libraries(PeloraLinquoSDKGtk PUBLIC PeloraLinquoSDK PRIVATE PkgConfig::PELORA_GTK)
  if(PELORA_GTK_X11)
    target_link_libraries(PeloraLinquoSDKGtk PRIVATE PkgConfig::PELORA_X11)
  endif()
  set_target_properties(PeloraLinquoSDKGtk PROPERTIES
    EXPORT_NAME gtk VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    ARCHIVE_OUTPUT_DIRECTORY ${PELORA_BUILD_LIBDIR} LIBRARY_OUTPUT_DIRECTORY ${PELORA_BUILD_LIBDIR})
  if(BUILD_SHARED_LIBS)
    # The display draws the platform layer's views: a shared kit exports that layer (pelora::platform, whose headers
    # are not installed) for it. The kit's own internals stay hidden.
    set_target_properties(pelora_platform PROPERTIES CXX_VISIBILITY_PRESET default)
    target_link_options(PeloraLinquoSDKGtk PRIVATE -Wl,--no-undefined -Wl,--as-needed
                        -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/PeloraLinquoSDK.map)
  endif()

  # The kit's own example, screenshots and display tests link the backend with the kit's internals.
  if(BUILD_SHARED_LIBS)
    add_library(pelora_gtk STATIC $<TARGET_OBJECTS:pelora_gtk_objects> ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
    target_link_libraries(pelora_gtk PUBLIC pelora_internal PkgConfig::PELORA_GTK)
    if(PELORA_GTK_X11)
      target_link_libraries(pelora_gtk PUBLIC PkgConfig::PELORA_X11)
    endif()
    set_target_properties(pelora_gtk PROPERTIES EXCLUDE_FROM_ALL ON)
  else()
    add_library(pelora_gtk INTERFACE)
    target_link_libraries(pelora_gtk INTERFACE PeloraLinquoSDKGtk pelora_internal PkgConfig::PELORA_GTK)
  endif()
endif()

# The example host with real windows (scripts/run-example.sh --window) and the screenshot renderer.
if(PELORA_GTK_BUILT AND TARGET pelora_sandbox)
  foreach(program IN ITEMS window/WindowExample:pelora-example-window window/Screenshots:pelora-screenshots)
    string(REPLACE ":" ";" parts ${program})
    list(GET parts 0 source)
    list(GET parts 1 name)
    add_executable(${name} examples/${source}.cpp)
    target_link_libraries(${name} PRIVATE pelora_internal pelora_sandbox pelora_gtk)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/examples)
  endforeach()
endif()
