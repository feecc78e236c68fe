# Fails when a source of the program's folders waits anywhere but in the platform's one wait
# (platform/machine/wait.cpp): a call of poll, select, a sleep or their kin. Comments are
# left out of the search.
#
# The allow-list names a file and the call it may make, each with its reason:
#   platform/dos/dos_file.cpp poll   a write to a file whose reader is slow (a pipe) waits for
#                                    room in the DOS call itself: its callers (capture,
#                                    transfers, the call log) take a write as done or failed
#   cmake -DROOT=<tree> -P one_wait.cmake
cmake_minimum_required(VERSION 3.24)
if(NOT ROOT)
  message(FATAL_ERROR "ROOT names the tree to check")
endif()
set(allowed "platform/dos/dos_file.cpp:poll")
set(calls "poll|ppoll|select|pselect|epoll_wait|sleep|usleep|nanosleep|clock_nanosleep|sleep_for|sleep_until|sigsuspend")
set(found "")
foreach(dir platform app comm xfer term console)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${ROOT}/${dir}/*")
  foreach(f ${files})
    if(NOT f MATCHES "\\.(c|cc|cpp|cxx|h|hh|hpp|inc)$")
      continue()
    endif()
    file(RELATIVE_PATH rel "${ROOT}" "${f}")
    if(rel STREQUAL "platform/machine/wait.cpp")
      continue()
    endif()
    file(STRINGS "${f}" lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "//.*$" "" code "${line}")
      string(REGEX MATCHALL "(^|[^A-Za-z0-9_])(${calls})[ \t]*\\(" hits "${code}")
      set(bad FALSE)
      foreach(hit IN LISTS hits)
        string(REGEX REPLACE "^[^A-Za-z0-9_]?([A-Za-z0-9_]+).*" "\\1" name "${hit}")
        if(NOT "${rel}:${name}" IN_LIST allowed)
          set(bad TRUE)
        endif()
      endforeach()
      if(bad)
        string(STRIP "${line}" shown)
        string(APPEND found "\n  ${rel}: ${shown}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "a wait outside the platform's one wait:${found}")
endif()
