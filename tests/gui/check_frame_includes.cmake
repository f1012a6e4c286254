# Fails when a file under src/ui other than the frame itself and the two
# places that build it (the application, window-probe) includes the frame's
# header: commands, workers, sinks and dialogs reach the window through
# ui/frame_access.h, so that the frame can hold them without the two
# including each other.
cmake_minimum_required(VERSION 3.16)
file(GLOB_RECURSE ui_files RELATIVE "${UI_DIR}" "${UI_DIR}/*.h" "${UI_DIR}/*.cpp")
set(allowed main_frame.h main_frame.cpp application.h application.cpp probe/window_probe.cpp)
set(offenders "")
foreach(f IN LISTS ui_files)
  if(f IN_LIST allowed)
    continue()
  endif()
  file(STRINGS "${UI_DIR}/${f}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]ui/main_frame\\.h[\">]")
  if(hits)
    list(APPEND offenders "${f}")
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "these files include ui/main_frame.h; they should take ui/frame_access.h: ${offenders}")
endif()
