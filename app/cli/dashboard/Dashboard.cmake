# The station's dashboard, part of the console program (included by app/cli/CMakeLists.txt).
# Its state model and metrics build everywhere; its server needs cpp-httplib, else --dashboard
# is refused ("not built with a dashboard").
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
if(NOT WIN32)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(VBL_HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
  endif()
  if(VBL_HTTPLIB_FOUND)
    set(VBL_DASHBOARD_SERVER ON)
    list(APPEND dashboard_sources dashboard/DashboardServer.cpp dashboard/StationDashboard.cpp
         ${CMAKE_CURRENT_BINARY_DIR}/DashboardPage.cpp)
    set(dashboard_link PkgConfig::VBL_HTTPLIB)
  else()
    message(WARNING "cpp-httplib not found (Debian package libcpp-httplib-dev): the console "
                    "program is built without the station's dashboard")
  endif()
endif()
if(NOT VBL_DASHBOARD_SERVER)
  list(APPEND dashboard_sources dashboard/StationDashboardNone.cpp)
endif()
# The tests of the served dashboard look at it.
set(VBL_DASHBOARD_SERVER ${VBL_DASHBOARD_SERVER} CACHE INTERNAL "the console program serves --dashboard")
