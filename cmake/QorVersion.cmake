# SPDX-License-Identifier: GPL-2.0-or-later
# Embeds the project's version record in a target (an ELF note, section
# ".note.qor.version", read back by GetFileVersion and rewritten by qor-setversion).
set(QOR_VERSION_SOURCE ${CMAKE_BINARY_DIR}/generated/qor_version_note.c)
configure_file(${CMAKE_CURRENT_LIST_DIR}/qor_version_note.c.in ${QOR_VERSION_SOURCE} @ONLY)

function(qor_stamp_version target)
  target_sources(${target} PRIVATE ${QOR_VERSION_SOURCE})
endfunction()
