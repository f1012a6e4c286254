# Fails when the core library's link libraries name Qt.
if(LINK_LIBS MATCHES "Qt[0-9]*::|libQt|Qt6|Qt5")
  message(FATAL_ERROR "the core library links Qt: ${LINK_LIBS}")
endif()
message(STATUS "core links: ${LINK_LIBS}")
