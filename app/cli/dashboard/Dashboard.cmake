# The station's dashboard, part of the console program (included by app/cli/CMakeLists.txt).
# Its state model and metrics build everywhere; its server needs cpp-httplib (Debian's library on
# Linux, its header from the Debian source for mingw), else --dashboard is refused ("not built
# with a dashboard").
set(dashboard_dir ${CMAKE_CURRENT_SOURCE_DIR}/dashboard)
set(dashboard_sources dashboard/DashboardEvents.cpp dashboard/DashboardHub.cpp
    dashboard/EventFanout.cpp dashboard/HistoryTail.cpp dashboard/MetricsText.cpp
    dashboard/StationState.cpp)

# The page, its style and script are built in as strings.
foreach(part html css js)
  file(READ ${dashboard_dir}/page/dashboard.${part} content)
  string(TOUPPER ${part} upper)
  set(VBL_PAGE_${upper} "${content}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dashboard_dir}/page/dashboard.${part})
endforeach()
configure_file(${dashboard_dir}/DashboardPage.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/DashboardPage.cpp
               @ONLY)

set(dashboard_link)
set(VBL_DASHBOARD_SERVER OFF)
if(WIN32)
  # The same library for mingw, as a header: its Debian source, which scripts/install-deps.sh
  # unpacks outside the tree. The header alone is linked into the build tree (as nlohmann-json's
  # folder is), so the build machine's /usr/include stays off the cross include path.
  set(cache_home "$ENV{HOME}/.cache")
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(cache_home "$ENV{XDG_CACHE_HOME}")
  endif()
  set(VBL_HTTPLIB_SOURCE_DIR "${cache_home}/varn-bootloader/cpp-httplib"
      CACHE PATH "cpp-httplib's Debian source (scripts/install-deps.sh fetches it)")
  if(DEFINED ENV{VBL_HTTPLIB_SOURCE_DIR})
    set(VBL_HTTPLIB_SOURCE_DIR "$ENV{VBL_HTTPLIB_SOURCE_DIR}")
  endif()
  if(EXISTS ${VBL_HTTPLIB_SOURCE_DIR}/httplib.h)
    set(httplib_root ${CMAKE_CURRENT_BINARY_DIR}/cpp-httplib)
    file(MAKE_DIRECTORY ${httplib_root})
    file(CREATE_LINK ${VBL_HTTPLIB_SOURCE_DIR}/httplib.h ${httplib_root}/httplib.h SYMBOLIC)
    add_library(vbl_httplib_header INTERFACE)
    target_include_directories(vbl_httplib_header SYSTEM INTERFACE ${httplib_root})
    target_link_libraries(vbl_httplib_header INTERFACE ws2_32)
    set(VBL_DASHBOARD_SERVER ON)
    set(dashboard_link vbl_httplib_header)
  else()
    message(WARNING "cpp-httplib's source not found in ${VBL_HTTPLIB_SOURCE_DIR} "
                    "(scripts/install-deps.sh all fetches it): the Windows console program is "
                    "built without the station's dashboard")
  endif()
else()
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(VBL_HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
  endif()
  if(VBL_HTTPLIB_FOUND)
    set(VBL_DASHBOARD_SERVER ON)
    set(dashboard_link PkgConfig::VBL_HTTPLIB)
  else()
    message(WARNING "cpp-httplib not found (Debian package libcpp-httplib-dev): the console "
                    "program is built without the station's dashboard")
  endif()
endif()
if(VBL_DASHBOARD_SERVER)
  list(APPEND dashboard_sources dashboard/BoundedTaskQueue.cpp dashboard/DashboardServer.cpp
       dashboard/StationDashboard.cpp
       ${CMAKE_CURRENT_BINARY_DIR}/DashboardPage.cpp)
else()
  list(APPEND dashboard_sources dashboard/StationDashboardNone.cpp)
endif()
# The tests of the served dashboard look at it.
set(VBL_DASHBOARD_SERVER ${VBL_DASHBOARD_SERVER} CACHE INTERNAL "the console program serves --dashboard")
