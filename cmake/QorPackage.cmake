# The Debian package: `cmake --build <build> --target package` makes
# qortessaro_<version>_amd64.deb with the programs in /opt/Qor/QorOrvik, the scan
# engine and its signature folder beside them (nothing is downloaded), the launcher
# and the kavo: scheme handler in /usr/share/applications, the companion's autostart
# entry in /etc/xdg/autostart and the engine's component records in
# /usr/share/Qor/components, where every user's client finds them. The dependencies
# are computed from the binaries by dpkg-shlibdeps (package dpkg-dev).
set(QOR_PKG_PREFIX opt/Qor/QorOrvik)
set(QOR_PKG_FOLDER /${QOR_PKG_PREFIX})
set(QOR_PKG_GEN ${CMAKE_BINARY_DIR}/package-files)

install(TARGETS Ventrell Fendrel regsvr RUNTIME DESTINATION ${QOR_PKG_PREFIX})
install(TARGETS KavoYQ RUNTIME DESTINATION ${QOR_PKG_PREFIX}/YQ)
install(TARGETS GuardEngineQor LIBRARY DESTINATION ${QOR_PKG_PREFIX} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/GuardEngineQor.db ${CMAKE_BINARY_DIR}/bin/img DESTINATION ${QOR_PKG_PREFIX}
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Launchers, autostart entry and component records, written at configure time.
file(WRITE ${QOR_PKG_GEN}/qortessaro.desktop
"[Desktop Entry]
Type=Application
Name=QorTessaro
Comment=QorTessaro client
Exec=${QOR_PKG_FOLDER}/Ventrell
Path=${QOR_PKG_FOLDER}
Icon=${QOR_PKG_FOLDER}/img/app/qor_128.png
Categories=Network;Office;
")
file(WRITE ${QOR_PKG_GEN}/qortessaro-kavo.desktop
"[Desktop Entry]
Type=Application
Name=QorTessaro
Exec=${QOR_PKG_FOLDER}/Ventrell %u
Path=${QOR_PKG_FOLDER}
NoDisplay=true
MimeType=x-scheme-handler/kavo;
")
file(WRITE ${QOR_PKG_GEN}/qor-companion.desktop
"[Desktop Entry]
Type=Application
Name=Qor防御
Exec=${QOR_PKG_FOLDER}/Fendrel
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
install(FILES ${QOR_PKG_GEN}/qortessaro.desktop ${QOR_PKG_GEN}/qortessaro-kavo.desktop
        DESTINATION usr/share/applications)
install(FILES ${QOR_PKG_GEN}/qor-companion.desktop DESTINATION etc/xdg/autostart)
install(FILES ${_qor_records} DESTINATION usr/share/Qor/components)
file(WRITE ${QOR_PKG_GEN}/conffiles "/etc/xdg/autostart/qor-companion.desktop\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qortessaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGE_CONTACT "QorTessaro team <support@qortessaro.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QorTessaro business e-commerce client")
set(CPACK_PACKAGE_DESCRIPTION "Desktop client for the customers of the QorTessaro business-to-business
e-commerce service: sign-in, the service's web applications, a quick security
scan, notices and self-updates.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${QOR_PKG_GEN}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
