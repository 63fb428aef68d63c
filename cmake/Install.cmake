# What a desktop install adds beside the programs, modules, plug-ins and
# language files that their own folders install: the desktop entry, the
# AppStream metadata, the icons and the manual pages. Then the Debian package.
include(GNUInstallDirs)

set(KESTROVA_SHORT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})

install(FILES ${CMAKE_SOURCE_DIR}/packaging/${KESTROVA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${KESTROVA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

install(FILES ${CMAKE_SOURCE_DIR}/icons/kestrova.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/kestrova-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME kestrova.png)
endforeach()

# Manual pages carry the version and are installed compressed, as Debian does.
set(KESTROVA_MAN_PAGES)
foreach(page kestrova kestrova-cli)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/man/${page}.1.in ${CMAKE_BINARY_DIR}/man/${page}.1 @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.1.gz
                     COMMAND gzip -9 -n -f -k ${CMAKE_BINARY_DIR}/man/${page}.1
                     DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.1
                     VERBATIM)
  list(APPEND KESTROVA_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.1.gz)
endforeach()
add_custom_target(kestrova_man_pages ALL DEPENDS ${KESTROVA_MAN_PAGES})
install(FILES ${KESTROVA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# `cpack -G DEB` in the build folder: one package, installed below /usr, whose
# dependencies dpkg-shlibdeps reads off every program, module and plug-in.
# The MP3 encoder and the lean decoders (Ogg Vorbis, Ogg Opus, AAC) are loaded
# at run time, so their libraries are named by hand.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrova)
set(CPACK_PACKAGE_VERSION ${KESTROVA_SHORT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Kestrova Radio developers")
set(CPACK_PACKAGE_CONTACT "The Kestrova Radio developers <developers@kestrova-radio.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "internet radio player and recorder")
set(CPACK_PACKAGE_DESCRIPTION
    "Kestrova Radio plays internet radio stations (MP3, Ogg, AAC, HLS, over http and\n"
    "https), moves on to a station's next source when one fails, and records what a\n"
    "station sends into one file per track. It comes as a Qt desktop program and\n"
    "as kestrova-cli, the same player without windows.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.kestrova-radio.org/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmp3lame0, libvorbisfile3, libopusfile0, libfaad2")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland")
set(CPACK_STRIP_FILES ON)
include(CPack)
