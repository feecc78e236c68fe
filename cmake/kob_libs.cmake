# The libraries of the tree, one object library a directory, and the two programs.
#
# Object libraries sidestep link order: the subsystems call each other both ways (the
# emulator calls the console, the console's host layer calls the machine), so a program
# or a test simply links every set it needs.

function(kob_objects name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/app/settings.cpp)
  if(srcs)
    add_library(${name} OBJECT ${srcs})
  else()
    add_library(${name} INTERFACE)
  endif()
endfunction()

kob_objects(kob_platform_dos platform/dos)
kob_objects(kob_platform_driver platform/driver)
kob_objects(kob_platform_host platform/host)
kob_objects(kob_platform_pc98 platform/pc98)
kob_objects(kob_platform_fmr platform/fmr)
kob_objects(kob_term term)
kob_objects(kob_console_pc98 console/pc98)
kob_objects(kob_console_fmr console/fmr)
kob_objects(kob_comm comm)
kob_objects(kob_xfer xfer)
kob_objects(kob_app app)
add_library(kob_settings OBJECT app/settings.cpp)

if(TARGET kob_platform_host AND NOT "${NCURSESW_FOUND}" STREQUAL "")
  get_target_property(_t kob_platform_host TYPE)
  if(_t STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(kob_platform_host INTERFACE PkgConfig::NCURSESW)
  else()
    target_link_libraries(kob_platform_host PUBLIC PkgConfig::NCURSESW)
  endif()
endif()
get_target_property(_t kob_platform_driver TYPE)
if(NOT _t STREQUAL "INTERFACE_LIBRARY")
  target_link_libraries(kob_platform_driver PUBLIC util)  # openpty, forkpty
endif()

# What both builds share, and what each machine adds.
set(KOB_COMMON kob_platform_dos kob_platform_driver kob_platform_host kob_term kob_comm kob_xfer
    kob_app kob_settings)
set(KOB_PC98 ${KOB_COMMON} kob_platform_pc98 kob_console_pc98)
set(KOB_FMR ${KOB_COMMON} kob_platform_fmr kob_console_fmr)

if(EXISTS ${CMAKE_SOURCE_DIR}/app/main.cpp)
  add_executable(kob app/main.cpp)
  target_link_libraries(kob PRIVATE ${KOB_PC98})
  add_executable(kob-fmr app/main.cpp)
  target_link_libraries(kob-fmr PRIVATE ${KOB_FMR})
endif()
