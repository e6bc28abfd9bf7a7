# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package: `cmake --build <build> --target deb` builds the programs it
# holds and makes <build>/deb/qortessaro_<version>_<arch>.deb with the programs in
# /opt/Qor/QorOrvik, the scan engine and its signature folder beside them (nothing
# is downloaded), the launcher and the kavo: scheme handler in
# /usr/share/applications, the program icon in the hicolor theme, the companion's
# autostart entry in /etc/xdg/autostart and the engine's component records in
# /usr/share/Qor/components, where every user's client finds them. The
# dependencies are computed from the binaries by dpkg-shlibdeps (package
# dpkg-dev). The built-in `package` target makes the same file from a tree that
# is already built. Files of its own (copyright, changelog, lintian overrides,
# the staging step) are in installer/deb.
set(QOR_PKG_PREFIX opt/Qor/QorOrvik)
set(QOR_PKG_FOLDER /${QOR_PKG_PREFIX})
set(QOR_PKG_GEN ${CMAKE_BINARY_DIR}/package-files)
set(QOR_PKG_DEB_DIR ${CMAKE_SOURCE_DIR}/installer/deb)
set(QOR_PKG_NAME qortessaro)
set(QOR_PKG_FILE_MODE OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(QOR_PKG_DIR_MODE OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The package is made from what is built; building the whole tree (tests
# included) first is not needed.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS Ventrell Fendrel regsvr RUNTIME DESTINATION ${QOR_PKG_PREFIX})
install(TARGETS KavoYQ RUNTIME DESTINATION ${QOR_PKG_PREFIX}/YQ)
install(TARGETS GuardEngineQor LIBRARY DESTINATION ${QOR_PKG_PREFIX} PERMISSIONS ${QOR_PKG_FILE_MODE})
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/GuardEngineQor.db ${CMAKE_BINARY_DIR}/bin/img DESTINATION ${QOR_PKG_PREFIX}
        FILE_PERMISSIONS ${QOR_PKG_FILE_MODE} DIRECTORY_PERMISSIONS ${QOR_PKG_DIR_MODE})
# The programs of the package that carry a version record.
set(QOR_PKG_STAMPED Ventrell Fendrel regsvr YQ/KavoYQ GuardEngineQor.so)

# Launchers, autostart entry and component records, written at configure time.
# The companion's entry is named after the package (Debian's tools read the
# names of configuration files as ASCII); its Name is the companion's "Qor防御".
set(QOR_PKG_COMPANION_ENTRY "${QOR_PKG_NAME}-companion.desktop")
file(WRITE ${QOR_PKG_GEN}/${QOR_PKG_NAME}.desktop
"[Desktop Entry]
Type=Application
Name=QorTessaro
GenericName=企业电商客户端
Comment=QorTessaro 企业电商服务客户端
Exec=${QOR_PKG_FOLDER}/Ventrell
Path=${QOR_PKG_FOLDER}
Icon=${QOR_PKG_NAME}
Terminal=false
Categories=Network;
Keywords=QorTessaro;电商;商务;
")
file(WRITE ${QOR_PKG_GEN}/${QOR_PKG_NAME}-kavo.desktop
"[Desktop Entry]
Type=Application
Name=QorTessaro
Exec=${QOR_PKG_FOLDER}/Ventrell %u
Path=${QOR_PKG_FOLDER}
Icon=${QOR_PKG_NAME}
Terminal=false
NoDisplay=true
MimeType=x-scheme-handler/kavo;
")
file(WRITE "${QOR_PKG_GEN}/${QOR_PKG_COMPANION_ENTRY}"
"[Desktop Entry]
Type=Application
Name=Qor防御
Exec=${QOR_PKG_FOLDER}/Fendrel
Path=${QOR_PKG_FOLDER}
Icon=${QOR_PKG_NAME}
Terminal=false
NoDisplay=true
")
set(_qor_records "")
foreach(pair "{9FA255BE-C25C-4D5B-B107-86D488B06694}|GuardEngineQor.GuardEngine"
             "{E7F556FC-C7E5-430D-8B8A-DBFFFED3C54D}|GuardEngineQor.Scanner")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 clsid)
  list(GET pair 1 name)
  file(WRITE ${QOR_PKG_GEN}/components/${clsid}.component
       "Class=${clsid}\nName=${name}\nLibrary=${QOR_PKG_FOLDER}/GuardEngineQor.so\n")
  list(APPEND _qor_records ${QOR_PKG_GEN}/components/${clsid}.component)
endforeach()
install(FILES ${QOR_PKG_GEN}/${QOR_PKG_NAME}.desktop ${QOR_PKG_GEN}/${QOR_PKG_NAME}-kavo.desktop
        DESTINATION usr/share/applications PERMISSIONS ${QOR_PKG_FILE_MODE})
install(FILES "${QOR_PKG_GEN}/${QOR_PKG_COMPANION_ENTRY}" DESTINATION etc/xdg/autostart PERMISSIONS ${QOR_PKG_FILE_MODE})
install(FILES ${_qor_records} DESTINATION usr/share/Qor/components PERMISSIONS ${QOR_PKG_FILE_MODE})
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_BINARY_DIR}/bin/img/app/qor_${size}.png DESTINATION usr/share/icons/hicolor/${size}x${size}/apps
          RENAME ${QOR_PKG_NAME}.png PERMISSIONS ${QOR_PKG_FILE_MODE})
endforeach()
install(FILES ${QOR_PKG_DEB_DIR}/copyright DESTINATION usr/share/doc/${QOR_PKG_NAME} PERMISSIONS ${QOR_PKG_FILE_MODE})
install(FILES ${QOR_PKG_DEB_DIR}/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME ${QOR_PKG_NAME} PERMISSIONS ${QOR_PKG_FILE_MODE})
file(WRITE ${QOR_PKG_GEN}/conffiles "/etc/xdg/autostart/${QOR_PKG_COMPANION_ENTRY}\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QOR_PKG_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "QorTessaro team <support@qortessaro.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "business e-commerce client with a quick security scan")
set(CPACK_PACKAGE_DESCRIPTION "Desktop client for the customers of the QorTessaro business-to-business
e-commerce service: sign-in with the service account and the account's
profile, the service's web applications in embedded browser views, a quick
security scan with its report, notices above the tray and self-updates.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.qortessaro.example/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${QOR_PKG_GEN}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${QOR_PKG_DEB_DIR}/PackageStage.cmake)
set(CPACK_QOR_PREFIX ${QOR_PKG_PREFIX})
set(CPACK_QOR_DEB_DIR ${QOR_PKG_DEB_DIR})
set(CPACK_QOR_STAMPED ${QOR_PKG_STAMPED})
set(CPACK_QOR_SETVERSION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/qor-setversion)
include(CPack)

# Builds what the package holds, then packs it into <build>/deb.
add_custom_target(deb
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake -B ${CMAKE_BINARY_DIR}/deb
  DEPENDS Ventrell Fendrel regsvr KavoYQ GuardEngineQor qor-setversion qor_pages_assets
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  COMMENT "Making the Debian package"
  VERBATIM)
