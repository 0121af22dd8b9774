# What a desktop user gets besides the programs: the menu entry, the icon, the software-centre
# entry and the Debian package around it all. `cpack -G DEB` in the build tree makes
# mandelbrot_<version>_<arch>.deb; scripts/package-tests.sh checks it.
include(GNUInstallDirs)

set(MANDELBROT_APPSTREAM_ID org.example.mandelbrot)
# Installed programs find Qt where the system keeps it; no run path of their own.
set_target_properties(mandelbrot-render PROPERTIES INSTALL_RPATH "")
if(MANDELBROT_APP)
  set_target_properties(mandelbrot PROPERTIES INSTALL_RPATH "")
  install(FILES resources/mandelbrot.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES resources/${MANDELBROT_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES resources/icons/mandelbrot.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size IN ITEMS 16 24 32 48 64 128 256)
    install(FILES resources/icons/mandelbrot-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME mandelbrot.png)
  endforeach()
endif()

# Debian's documentation folder: the copyright statement and the changelog, compressed as Debian
# wants it. The changelog's newest entry names the version of project() above.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog.gz)
# Ninja makes an output's folder itself, Make does not.
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
  DEPENDS packaging/changelog
  COMMENT "Compressing the package changelog")
add_custom_target(package_changelog ALL DEPENDS ${changelog_gz})
install(FILES packaging/copyright ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mandelbrot)
# A lintian warning that stays gets a line in packaging/lintian-overrides, its reason beside it.
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lintian-overrides)
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME mandelbrot)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mandelbrot)
set(CPACK_PACKAGE_VENDOR "Mandelbrot-Mengen developers")
set(CPACK_PACKAGE_CONTACT "Mandelbrot-Mengen developers <mandelbrot@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "explore the Mandelbrot set in exact 80-bit arithmetic")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://example.org/mandelbrot)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Mandelbrot-Mengen draws the Mandelbrot set in a 500 x 500 picture: three
colour schemes, an iteration limit of up to 58000, zoom and pan buttons,
zoom by dragging a rectangle or turning the wheel, a view history, three
example views and an export of any size to the clipboard. The window's texts
are German.
.
Every point is computed in x87 80-bit extended precision with one rounding
per operation, so a view always gives the same picture and the same step
count. The command-line program mandelbrot-render draws the same pictures
into PNG files.")
# The libraries come from the binaries; Qt's platform plugins are loaded at run time, so
# dpkg-shlibdeps cannot see them, and without one the window cannot open. Qt's German texts
# (dialogs, context menus) are a catalogue loaded at run time as well.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(MANDELBROT_APP)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
endif()
# Films as videos (mandelbrot-render --video, "Zoomfilm speichern …") pipe their frames into ffmpeg,
# which is run, not linked: everything else works without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
