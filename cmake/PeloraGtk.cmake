# The real display backend (GTK 4 + WebKitGTK 6.0): its own library, linked only by hosts that want windows, so the
# kit still builds where GTK is not installed.
pkg_check_modules(PELORA_GTK IMPORTED_TARGET gtk4 webkitgtk-6.0)
if(PELORA_GTK_FOUND)
  file(GLOB_RECURSE PELORA_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/gtk/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/web/WebKit*.cpp)
  add_library(pelora_gtk STATIC ${PELORA_GTK_SOURCES})
  target_include_directories(pelora_gtk PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(pelora_gtk PUBLIC pelora_internal PRIVATE PkgConfig::PELORA_GTK)
else()
  message(STATUS "GTK 4 / WebKitGTK 6.0 not found: building without the display backend (pelora_gtk)")
endif()

# The example host with real windows (scripts/run-example.sh --window) and the screenshot renderer.
if(PELORA_GTK_FOUND AND TARGET pelora_sandbox)
  add_executable(pelora-example-window examples/window/WindowExample.cpp)
  target_link_libraries(pelora-example-window PRIVATE pelora_internal pelora_sandbox pelora_gtk PkgConfig::PELORA_GTK)
  target_include_directories(pelora-example-window PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/examples)
endif()
if(PELORA_GTK_FOUND AND TARGET pelora_sandbox)
  add_executable(pelora-screenshots examples/window/Screenshots.cpp)
  target_link_libraries(pelora-screenshots PRIVATE pelora_internal pelora_sandbox pelora_gtk PkgConfig::PELORA_GTK)
  target_include_directories(pelora-screenshots PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/examples)
endif()
