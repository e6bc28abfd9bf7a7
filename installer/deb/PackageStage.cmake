# SPDX-License-Identifier: GPL-2.0-or-later
# Run by CPack once the package's files are staged, before it packs them:
# writes the Debian changelog for the package's version and, when
# CPACK_QOR_STAMP_VERSION is given (cpack -D CPACK_QOR_STAMP_VERSION=1.2.3.4),
# gives every program and library in the package that version record, so
# that a package of another version can be made from the same build.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT IS_DIRECTORY "${stage}/${CPACK_QOR_PREFIX}")
  message(FATAL_ERROR "staged files not found below ${stage}")
endif()

set(doc "${stage}/usr/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
configure_file("${CPACK_QOR_DEB_DIR}/changelog.in" "${doc}/changelog" @ONLY)
execute_process(COMMAND gzip -9nc "${doc}/changelog" OUTPUT_FILE "${doc}/changelog.gz" RESULT_VARIABLE rc)
file(REMOVE "${doc}/changelog")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip of the changelog failed")
endif()
file(CHMOD "${doc}/changelog.gz" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(CPACK_QOR_STAMP_VERSION)
  foreach(rel ${CPACK_QOR_STAMPED})
    execute_process(COMMAND "${CPACK_QOR_SETVERSION}" "${stage}/${CPACK_QOR_PREFIX}/${rel}" "${CPACK_QOR_STAMP_VERSION}"
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "qor-setversion failed on ${rel}")
    endif()
  endforeach()
endif()
