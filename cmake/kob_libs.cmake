# The libraries of the tree, one static library a folder, and the two programs.
#
# Each library links only the libraries below it, and sees only their headers:
#
#   kob_app (app/)                      program control
#   kob_xfer (xfer/)                    file transfer
#   kob_comm (comm/)   kob_term (term/) line helpers; the emulator
#   kob_console                         the build's console: console/common.cpp and
#                                       console/typed_text.cpp with
#                                       console/pc98 or console/fmr, and the console
#                                       model headers of term/ that it implements
#   kob_platform_pc98 | _fmr            the machine: its VRAM and BIOS, with the
#                                       platform's one wait (platform/machine)
#   kob_platform_dos                    DOS: files, clock, devices, interpreter, break flag
#   kob_platform_driver                 the communications driver and its lines
#   kob_platform_host                   the user's terminal
#   kob_platform_far                    far memory
#
# An include of a folder above fails to compile (each library's include root holds only
# what it may see), and a call upward fails to link (kob_layer_check links every object of
# a library against the libraries below it alone).
#
# Libraries shared by both builds reach the build's console and machine through kob_console
# and kob_machine, which pick kob_*_pc98 or kob_*_fmr by the KOB_MACHINE property of the
# program that links them ("pc98" when unset). Within the platform too each library sees
# and links only those below it: the machine's wait serves the driver's lines, the host's
# keys and frames and DOS's break flag, and nothing below calls back up.

# The headers of term/ that describe the console: what each machine's console implements
# and what every library above the console may include.
set(KOB_CONSOLE_HEADERS term/codes.h term/console.h term/console_machine.h term/keyboard.h
    term/transcript.h term/typed_text.h)

# kob_include_root(target path...): the target's include root, a folder in the build tree
# that holds links to the given folders and files of the tree and nothing else.
function(kob_include_root target)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  foreach(p ${ARGN})
    get_filename_component(parent ${root}/${p} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${p} ${root}/${p} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${root})
endfunction()

# kob_library(name SOURCES... SEES path... LINKS lib...)
function(kob_library name)
  cmake_parse_arguments(L "" "" "SOURCES;SEES;LINKS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  kob_include_root(${name} ${L_SEES})
  target_link_libraries(${name} PUBLIC ${L_LINKS})
endfunction()

function(kob_sources var)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND all ${srcs})
  endforeach()
  list(REMOVE_ITEM all ${CMAKE_SOURCE_DIR}/app/main.cpp ${CMAKE_SOURCE_DIR}/app/settings.cpp)
  set(${var} ${all} PARENT_SCOPE)
endfunction()

set(_machine "$<IF:$<STREQUAL:$<TARGET_PROPERTY:KOB_MACHINE>,fmr>,fmr,pc98>")
add_library(kob_machine INTERFACE)
target_link_libraries(kob_machine INTERFACE kob_platform_${_machine})
add_library(kob_console INTERFACE)
target_link_libraries(kob_console INTERFACE kob_console_${_machine})

# --- the platform ---
set(_shared platform/utf8.h platform/child_signals.h)
kob_sources(_s platform/far)
kob_library(kob_platform_far SOURCES ${_s} SEES platform/far)
kob_sources(_s platform/host)
kob_library(kob_platform_host SOURCES ${_s} SEES platform/host ${_shared}
            LINKS PkgConfig::NCURSESW)
kob_sources(_s platform/driver)
kob_library(kob_platform_driver SOURCES ${_s} SEES platform/driver platform/far ${_shared}
            LINKS kob_platform_far util PkgConfig::LIBTELNET) # util: openpty, forkpty
kob_sources(_s platform/dos)
kob_library(kob_platform_dos SOURCES ${_s}
            SEES platform/dos platform/driver platform/far platform/host ${_shared}
            LINKS kob_platform_driver kob_platform_host)
kob_sources(_m platform/machine)
foreach(m pc98 fmr)
  kob_sources(_s platform/${m})
  kob_library(kob_platform_${m} SOURCES ${_s} ${_m} SEES platform
              LINKS kob_platform_dos kob_platform_driver kob_platform_host kob_platform_far)
endforeach()
set(KOB_PLATFORM kob_machine kob_platform_dos kob_platform_driver kob_platform_host
    kob_platform_far)

# --- the consoles ---
foreach(m pc98 fmr)
  kob_sources(_s console/${m})
  kob_library(kob_console_${m} SOURCES ${CMAKE_SOURCE_DIR}/console/common.cpp
              ${CMAKE_SOURCE_DIR}/console/typed_text.cpp ${_s}
              SEES console/${m} console/run_lanes.h ${KOB_CONSOLE_HEADERS} platform
              LINKS kob_platform_${m} kob_platform_dos kob_platform_host)
endforeach()

# --- the subsystems ---
kob_sources(_s term)
kob_library(kob_term SOURCES ${_s} SEES term LINKS kob_console ${KOB_PLATFORM})
kob_sources(_s comm)
kob_library(kob_comm SOURCES ${_s} SEES comm ${KOB_CONSOLE_HEADERS} platform
            LINKS kob_console ${KOB_PLATFORM})
kob_sources(_s xfer)
kob_library(kob_xfer SOURCES ${_s} SEES xfer comm term platform
            LINKS kob_comm kob_term kob_console ${KOB_PLATFORM})
kob_library(kob_settings SOURCES ${CMAKE_SOURCE_DIR}/app/settings.cpp SEES app/settings.h term/codes.h platform
            LINKS kob_platform_dos)
kob_sources(_s app)
kob_library(kob_app SOURCES ${_s} SEES app xfer comm term platform
            LINKS kob_settings kob_xfer kob_comm kob_term kob_console ${KOB_PLATFORM})

# kob_layer_check(lib [FMR]): links every object of lib against the libraries it names
# alone, so that a call to a library above fails the build.
set(_kob_check_main ${CMAKE_BINARY_DIR}/kob_layer_check.cpp)
file(WRITE ${_kob_check_main} "int main() { return 0; }\n")
function(kob_layer_check lib)
  cmake_parse_arguments(C "FMR" "" "" ${ARGN})
  set(name ${lib}_layer_check)
  if(C_FMR)
    set(name ${lib}_fmr_layer_check)
  endif()
  add_executable(${name} ${_kob_check_main})
  get_target_property(links ${lib} INTERFACE_LINK_LIBRARIES)
  if(NOT links)
    set(links "")
  endif()
  target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${lib}>" ${links})
  # Every function stays in the program, so that cross-file optimisation cannot drop an
  # unused one together with its call.
  target_link_options(${name} PRIVATE -rdynamic)
  if(C_FMR)
    set_target_properties(${name} PROPERTIES KOB_MACHINE fmr)
  endif()
endfunction()
foreach(lib kob_app kob_xfer kob_comm kob_term kob_console_pc98 kob_settings
        kob_platform_pc98 kob_platform_fmr kob_platform_dos kob_platform_driver
        kob_platform_host kob_platform_far)
  kob_layer_check(${lib})
endforeach()
kob_layer_check(kob_console_fmr FMR)
kob_layer_check(kob_term FMR)

if(EXISTS ${CMAKE_SOURCE_DIR}/app/main.cpp)
  add_executable(kob app/main.cpp)
  target_link_libraries(kob PRIVATE kob_app)
  add_executable(kob-fmr app/main.cpp)
  target_link_libraries(kob-fmr PRIVATE kob_app)
  set_target_properties(kob-fmr PROPERTIES KOB_MACHINE fmr)
  # The process entry starts and stops the platform, so it alone sees the host layer.
  kob_include_root(kob app/app.h platform)
  kob_include_root(kob-fmr app/app.h platform)
endif()
