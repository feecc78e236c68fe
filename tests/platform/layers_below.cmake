# Fails when a source of the platform's folders, or of the emulator, includes a folder above
# it or beside it. Each folder may include only itself and those below it:
#
#   platform/machine, pc98, fmr   dos, driver, host, far (a machine not the other machine)
#   platform/dos                  driver, host, far
#   platform/driver               far
#   platform/host, platform/far   nothing
#   term                          term only
#
# platform/utf8.h and platform/child_signals.h, headers alone, may be included anywhere in
# the platform. The libraries' links are checked by the build (the kob_*_layer_check
# targets link every object of a library against the libraries below it alone).
#   cmake -DROOT=<tree> -P layers_below.cmake
cmake_minimum_required(VERSION 3.24)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT names the tree to check")
endif()
set(shared "platform/utf8.h" "platform/child_signals.h")
set(below_platform/machine platform/machine platform/dos platform/driver platform/host platform/far)
set(below_platform/pc98 platform/pc98 ${below_platform/machine})
set(below_platform/fmr platform/fmr ${below_platform/machine})
set(below_platform/dos platform/dos platform/driver platform/host platform/far)
set(below_platform/driver platform/driver platform/far)
set(below_platform/host platform/host)
set(below_platform/far platform/far)
set(below_term term)
set(found "")
foreach(dir platform/machine platform/pc98 platform/fmr platform/dos platform/driver
        platform/host platform/far term)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/${dir}/*")
  foreach(f ${files})
    if(NOT f MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|inc)$")
      continue()
    endif()
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
      if(NOT path MATCHES "/") # a system or local header without a folder
        continue()
      endif()
      set(ok FALSE)
      if(dir MATCHES "^platform/" AND path IN_LIST shared)
        set(ok TRUE)
      endif()
      foreach(allowed ${below_${dir}})
        if(path MATCHES "^${allowed}/")
          set(ok TRUE)
        endif()
      endforeach()
      if(NOT ok)
        string(APPEND found "\n  ${f}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "a layer includes one above it or beside it:${found}")
endif()
