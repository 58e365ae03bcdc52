# Run by "cmake --install" (handheld/CMakeLists.txt sets the VIGILO_ names):
# makes what depends on the prefix given at install time and lists each made
# file in install_manifest.txt, as the files copied are.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")

# The system fonts: links to the system's DejaVu faces, which the installed
# flash0 may read through its links (platform/devices/storage.cpp).
foreach(pair "ltn0.pgf|DejaVuSans.ttf" "ltn4.pgf|DejaVuSans-Bold.ttf" "ltn8.pgf|DejaVuSans.ttf")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 name)
  list(GET pair 1 face)
  set(link "${root}/${VIGILO_IMAGEDIR}/flash0/font/${name}")
  if(NOT EXISTS "${VIGILO_FONT_DIR}/${face}")
    message(WARNING "Installing ${link}: ${VIGILO_FONT_DIR}/${face} is missing, the link leads nowhere; "
            "install it with: apt-get install fonts-dejavu-core")
  endif()
  message(STATUS "Installing: ${link} -> ${VIGILO_FONT_DIR}/${face}")
  file(MAKE_DIRECTORY "${root}/${VIGILO_IMAGEDIR}/flash0/font")
  file(REMOVE "${link}")
  file(CREATE_LINK "${VIGILO_FONT_DIR}/${face}" "${link}" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")
endforeach()

# The desktop entry starts the installed command by its absolute path, on
# PATH or not.
set(VIGILO_COMMAND "${CMAKE_INSTALL_PREFIX}/${VIGILO_BINDIR}/vigilo")
set(entry "${root}/${VIGILO_DATADIR}/applications/vigilo-handheld.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${VIGILO_DESKTOP_IN}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")

if(CMAKE_INSTALL_DO_STRIP AND VIGILO_STRIP)
  file(GLOB_RECURSE modules "${root}/${VIGILO_IMAGEDIR}/*.prx")
  foreach(binary "${root}/${VIGILO_BINDIR}/vigilo" ${modules})
    execute_process(COMMAND "${VIGILO_STRIP}" --strip-unneeded "${binary}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "Stripping ${binary} failed (${VIGILO_STRIP}); install without --strip")
    endif()
  endforeach()
endif()
