# Installing like a Linux program: the five programs in bin, libCV_Utils in
# lib, the seed of a new data root in share/corvalin (the system folder's
# logos and whatever language files there are), and a desktop entry with
# icons for the four programs a user starts. A data root made by an
# installed program is seeded from <prefix>/share/corvalin (platform/folders).
include(GNUInstallDirs)

install(TARGETS Corvalin CV_Graph CVConfig CVServerLink CV7_Start
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS CV_Utils
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The pictures, painted by the suite's icon code at build time.
set(CV_ART_DIR ${CMAKE_BINARY_DIR}/art)
add_custom_command(
  OUTPUT ${CV_ART_DIR}/corvalin/System/Setup180.bmp
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
    $<TARGET_FILE:cv_icons> ${CV_ART_DIR}
  DEPENDS cv_icons
  COMMENT "Painting the suite's icons and logos")
add_custom_target(cv_art ALL DEPENDS ${CV_ART_DIR}/corvalin/System/Setup180.bmp)

install(DIRECTORY ${CV_ART_DIR}/corvalin/ DESTINATION ${CMAKE_INSTALL_DATADIR}/corvalin)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/corvalin/ DESTINATION ${CMAKE_INSTALL_DATADIR}/corvalin
  OPTIONAL)
install(DIRECTORY ${CV_ART_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
# The folder that holds the profiles: a new data root has it from the start.
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/corvalin/Users)

# Desktop entries name the programs by their installed path, which is known
# only when installing (cmake --install --prefix may move it).
foreach(entry corvalin cv_graph cvconfig cvserverlink)
  install(CODE "
    file(READ \"${CMAKE_SOURCE_DIR}/resources/applications/${entry}.desktop.in\" text)
    if(IS_ABSOLUTE \"${CMAKE_INSTALL_BINDIR}\")
      set(bindir \"${CMAKE_INSTALL_BINDIR}\")
    else()
      set(bindir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    endif()
    string(REPLACE \"@BINDIR@\" \"\${bindir}\" text \"\${text}\")
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications/${entry}.desktop\")
    message(STATUS \"Installing: \${target}\")
    file(WRITE \"\${target}\" \"\${text}\")
  ")
endforeach()

if(CV_TESTS)
  # Installs into a temporary prefix and starts the installed Corvalin with
  # a new data root.
  add_test(NAME install_run COMMAND sh ${CMAKE_SOURCE_DIR}/scripts/install_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(install_run PROPERTIES TIMEOUT 120)
endif()
