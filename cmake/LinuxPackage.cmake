# What a Linux desktop needs beside the programs: the icon in the hicolor
# theme, the manual pages, bash completion, the package's documents; and
# the .deb made from the same install rules (scripts/build-deb), so that
# `cmake --install` and the package put the very same files in place.
if(NOT UNIX OR APPLE)
    return()
endif()

include(GNUInstallDirs)

# The pages are in Russian, as every text of the programs is, whatever the
# user's locale: they go where `man` looks first in any locale
# (share/man/man1), not under ru/, which only a Russian locale would reach.
set(TAVOLSK_MAN_PAGES tavolsk-cli)
if(TAVOLSK_BUILD_APP)
    list(APPEND TAVOLSK_MAN_PAGES tavolsk tavolsk-blocks)
endif()

# Packed as Debian wants them: gzip -9, and -n so that no name or time
# goes into the file and two builds give the same bytes.
find_program(TAVOLSK_GZIP gzip REQUIRED)
set(packedPages)
foreach(page IN LISTS TAVOLSK_MAN_PAGES)
    set(source ${PROJECT_SOURCE_DIR}/man/${page}.1)
    set(packed ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(OUTPUT ${packed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
        COMMAND ${TAVOLSK_GZIP} -9n -c ${source} > ${packed}
        DEPENDS ${source}
        VERBATIM)
    list(APPEND packedPages ${packed})
endforeach()

set(changelog ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND ${TAVOLSK_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
    VERBATIM)

# Part of ALL: `cmake --install` installs what the build made, and the
# build is what makes these.
add_custom_target(tavolsk_linux_files ALL DEPENDS ${packedPages} ${changelog})

install(FILES ${packedPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/tavolsk-cli
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${changelog} ${PROJECT_SOURCE_DIR}/packaging/copyright
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavolsk)
if(TAVOLSK_BUILD_APP)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/tavolsk.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/tavolsk-48.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps
        RENAME tavolsk.png)
endif()

# The package.  Its dependencies are what dpkg-shlibdeps finds the stripped
# programs linked against (Qt 6, libstdc++, libc), never a list by hand.
set(TAVOLSK_DEB_MAINTAINER "Tavolsk developers <tavolsk@example.org>"
    CACHE STRING "The Maintainer field of the .deb")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavolsk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "unpack and pack LZSS blocks of a game image")
# The long description, plain: CPack puts the summary before it and
# indents it as a control file wants (" ." for an empty line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Tools for translators of one kind of game whose image file keeps its
texts as LZSS blocks behind a table of 429 pointers at offset 0xB0000.

tavolsk unpacks one block to a file or packs a file into a block, byte
for byte as the game's own packer does; tavolsk-blocks shows all blocks
of an image in one window, unpacks them and puts edited ones back;
tavolsk-cli does the same from the command line, for scripts.

Every text of the programs is in Russian.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TAVOLSK_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Directories CPack makes itself would otherwise follow the umask (0775
# under a umask of 002, which dpkg and lintian refuse).
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
