# Fails when a source of the program's own folders (app, term, xfer, comm, console) includes
# the host layer (platform/host): the program reaches the user's terminal only through the
# DOS services, the BIOS and the driver. The process entry, app/main.cpp, is the one file
# that starts and stops the host around the program.
#   cmake -DROOT=<tree> -P host_stays_below.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT names the tree to check")
endif()
set(found "")
foreach(dir app term xfer comm console)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/${dir}/*")
  foreach(f ${files})
    if(NOT f MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|inc)$" OR f STREQUAL "${ROOT}/app/main.cpp")
      continue()
    endif()
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]*platform/host/")
    foreach(line ${lines})
      string(APPEND found "\n  ${f}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "the host layer included above the platform:${found}")
endif()
