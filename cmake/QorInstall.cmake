# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` puts in place, for the Debian package (debian/, built with
# dpkg-buildpackage): the programs in /opt/Qor/QorOrvik with the scan engine and its
# signature folder beside them (nothing is downloaded), the launcher and the kavo:
# scheme handler in <prefix>/share/applications, the AppStream record, the program
# icon in the hicolor theme, the manual pages, the engine's component records in
# <prefix>/share/Qor/components, where every user's client finds them, and the
# companion's autostart entry in /etc/xdg/autostart. The commands' links in
# /usr/bin are made by the package (debian/qortessaro.links).
#
# The manual pages (docs/man/*.scd) are made with scdoc into <build>/man as part of
# every build (dated by SOURCE_DATE_EPOCH when it is set, as dpkg-buildpackage does).
include(GNUInstallDirs)
set(QOR_INSTALL_FOLDER /opt/Qor/QorOrvik)
set(QOR_INSTALL_FILE_MODE OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(QOR_INSTALL_DIR_MODE OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(QOR_DESKTOP_DIR ${CMAKE_SOURCE_DIR}/installer/desktop)
# Installing needs only what is installed: the tests need not be built first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
# The package carries no tours: a tree that builds them into its programs is not
# installed.
if(QOR_TOURS)
  install(CODE "message(FATAL_ERROR \"This tree builds the tours into its programs (QOR_TOURS=ON): \
configure it with -DQOR_TOURS=OFF to install it\")")
endif()

# Manual pages of the commands on PATH (and of the installer, which is not packaged).
find_program(QOR_SCDOC scdoc REQUIRED)
set(QOR_MAN_OUT ${CMAKE_BINARY_DIR}/man)
set(QOR_MAN_PAGES "")
foreach(page qortessaro qor-scan qor-account qor-fetch qorlog Install)
  set(src ${CMAKE_SOURCE_DIR}/docs/man/${page}.1.scd)
  add_custom_command(OUTPUT ${QOR_MAN_OUT}/${page}.1
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QOR_MAN_OUT}
    COMMAND sh -c "\"$0\" < \"$1\" > \"$2\"" ${QOR_SCDOC} ${src} ${QOR_MAN_OUT}/${page}.1
    DEPENDS ${src}
    COMMENT "Manual page ${page}(1)"
    VERBATIM)
  list(APPEND QOR_MAN_PAGES ${QOR_MAN_OUT}/${page}.1)
endforeach()
add_custom_target(qor_manpages ALL DEPENDS ${QOR_MAN_PAGES})

set(QOR_INSTALL_PROGRAMS Ventrell Fendrel regsvr qor-scan qor-account qor-fetch qorlog)
install(TARGETS ${QOR_INSTALL_PROGRAMS} RUNTIME DESTINATION ${QOR_INSTALL_FOLDER})
install(TARGETS KavoYQ RUNTIME DESTINATION ${QOR_INSTALL_FOLDER}/YQ)
install(TARGETS GuardEngineQor QorBrowser LIBRARY DESTINATION ${QOR_INSTALL_FOLDER} PERMISSIONS ${QOR_INSTALL_FILE_MODE})
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/GuardEngineQor.db ${CMAKE_BINARY_DIR}/bin/img DESTINATION ${QOR_INSTALL_FOLDER}
        FILE_PERMISSIONS ${QOR_INSTALL_FILE_MODE} DIRECTORY_PERMISSIONS ${QOR_INSTALL_DIR_MODE})

install(FILES ${QOR_DESKTOP_DIR}/qortessaro.desktop ${QOR_DESKTOP_DIR}/qortessaro-kavo.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications PERMISSIONS ${QOR_INSTALL_FILE_MODE})
install(FILES ${QOR_DESKTOP_DIR}/example.qortessaro.QorTessaro.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo PERMISSIONS ${QOR_INSTALL_FILE_MODE})
# The companion's entry is named after the package (Debian's tools read the names of
# configuration files as ASCII); its Name is the companion's "Qor防御".
install(FILES ${QOR_DESKTOP_DIR}/qortessaro-companion.desktop DESTINATION /etc/xdg/autostart
        PERMISSIONS ${QOR_INSTALL_FILE_MODE})
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_BINARY_DIR}/bin/img/app/qor_${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME qortessaro.png PERMISSIONS ${QOR_INSTALL_FILE_MODE})
endforeach()
list(REMOVE_ITEM QOR_MAN_PAGES ${QOR_MAN_OUT}/Install.1)
install(FILES ${QOR_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 PERMISSIONS ${QOR_INSTALL_FILE_MODE})

# The engine's component records, written at configure time.
set(_qor_records "")
foreach(pair "{9FA255BE-C25C-4D5B-B107-86D488B06694}|GuardEngineQor.GuardEngine"
             "{E7F556FC-C7E5-430D-8B8A-DBFFFED3C54D}|GuardEngineQor.Scanner")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 clsid)
  list(GET pair 1 name)
  file(WRITE ${CMAKE_BINARY_DIR}/package-files/components/${clsid}.component
       "Class=${clsid}\nName=${name}\nLibrary=${QOR_INSTALL_FOLDER}/GuardEngineQor.so\n")
  list(APPEND _qor_records ${CMAKE_BINARY_DIR}/package-files/components/${clsid}.component)
endforeach()
install(FILES ${_qor_records} DESTINATION ${CMAKE_INSTALL_DATADIR}/Qor/components PERMISSIONS ${QOR_INSTALL_FILE_MODE})
