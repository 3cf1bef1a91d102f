# What a desktop needs besides the program (installed by velmora_resources.cmake):
# the menu entry, the icons in the hicolor theme (drawn in config/) and the
# AppStream description; then the Debian package that holds them all.
#
#   cmake --build build --target package   # build/velmora_<version>_amd64.deb
include(GNUInstallDirs)
# Installing (and so cpack) takes the build as it is: checking every target
# of the tree first took cpack 20 s on a quiet machine and minutes on a busy
# one. The package target itself still builds everything before it runs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

# The window's application id (the identifier, which GTK gives Wayland and X
# alike) names the entry, so that the desktop finds the entry, and its icon,
# from a running window.
set(VELMORA_DESKTOP_ID fr.velmora-app)
# AppStream asks for a reverse domain name of three parts; the entry keeps the
# identifier and the description points at it (its "launchable").
set(VELMORA_COMPONENT_ID fr.velmora-app.velmora)
configure_file(${PROJECT_SOURCE_DIR}/config/desktop/${VELMORA_COMPONENT_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/${VELMORA_COMPONENT_ID}.metainfo.xml @ONLY)

install(FILES ${PROJECT_SOURCE_DIR}/config/desktop/${VELMORA_DESKTOP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/${VELMORA_COMPONENT_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

set(VELMORA_PACKAGE_MAINTAINER "Velmora <${VELMORA_PRODUCT_SITE_URL}>"
  CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Gestion des apprentissages dans les écoles maternelles")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Gestion des apprentissages dans les écoles maternelles
 Velmora tient, pour chaque élève d'une classe de maternelle, son livret de
 progrès : l'arbre des compétences de la classe, les résultats mois par mois
 avec un commentaire et une photo, les statistiques de la classe et de
 l'élève, et l'impression du livret. Tout reste sur l'ordinateur de
 l'enseignant.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMORA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VELMORA_PRODUCT_SITE_URL}")
# The name the update notice's download link gives: velmora_<version>_amd64.deb.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are those of the libraries the program links, as
# dpkg-shlibdeps finds them, so they follow the system it was built on.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debugging information; the package does not.
set(CPACK_STRIP_FILES ON)
include(CPack)
