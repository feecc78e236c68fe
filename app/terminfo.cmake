# The terminfo entry kob, compiled at build time into ${CMAKE_BINARY_DIR}/terminfo, the
# directory the driver hands to programs on pty: lines as TERMINFO (beside the program).
find_program(KOB_TIC tic REQUIRED)
set(_kob_ti_src ${CMAKE_SOURCE_DIR}/app/kob.terminfo)
set(_kob_ti_dir ${CMAKE_BINARY_DIR}/terminfo)
add_custom_command(
  OUTPUT ${_kob_ti_dir}/.built
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_kob_ti_dir}
  COMMAND ${KOB_TIC} -x -o ${_kob_ti_dir} ${_kob_ti_src}
  COMMAND ${CMAKE_COMMAND} -E touch ${_kob_ti_dir}/.built
  DEPENDS ${_kob_ti_src}
  COMMENT "Compiling the terminfo entry kob"
  VERBATIM)
add_custom_target(kob_terminfo ALL DEPENDS ${_kob_ti_dir}/.built)
foreach(_prog kob kob-fmr)
  if(TARGET ${_prog})
    add_dependencies(${_prog} kob_terminfo)
  endif()
endforeach()
