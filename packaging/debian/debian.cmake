# The install of the programs on Linux, which is also the Debian package's: the programs (which
# CPack strips), the manual pages compressed, and in the doc directory the licence as a Debian
# copyright file and the CHANGELOG compressed. The package's own changelog, made from the
# CHANGELOG, and the lintian overrides come when a maintainer is named, which the package
# needs: -DTLQ_PACKAGE_MAINTAINER="Name <address>".
include(GNUInstallDirs)
set(TLQ_PACKAGE_MAINTAINER "" CACHE STRING
    "Maintainer of the Debian package, as Name <address>; the package needs one")
set(debianDir ${PROJECT_SOURCE_DIR}/packaging/debian)
set(debianBuildDir ${CMAKE_BINARY_DIR}/debian)

# gzip -n keeps no name or time, so that the same file compresses to the same bytes.
function(tlq_compress source compressed)
    add_custom_command(OUTPUT ${compressed}
        COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${source} ${compressed}
        DEPENDS ${source} VERBATIM)
endfunction()

install(TARGETS tlqsort tlqdump tlqgen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(page tlqsort tlqdump tlqgen)
    tlq_compress(${PROJECT_SOURCE_DIR}/man/${page}.1 ${debianBuildDir}/${page}.1.gz)
    list(APPEND packageDocuments ${debianBuildDir}/${page}.1.gz)
    install(FILES ${debianBuildDir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The copyright file in the machine-readable form, with the licence's notice and terms.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\nCopyright \\(c\\) ([^\n]*)\n.*$" "\\1" copyrightNotice "${licence}")
string(REGEX REPLACE "^.*\nCopyright [^\n]*\n\n" "" licenceTerms "${licence}")
string(STRIP "${licenceTerms}" licenceTerms)
string(REPLACE "\n\n" "\n.\n" licenceTerms "${licenceTerms}")
string(REPLACE "\n" "\n " licenceTerms " ${licenceTerms}")
configure_file(${debianDir}/copyright.in ${debianBuildDir}/copyright @ONLY)
tlq_compress(${PROJECT_SOURCE_DIR}/CHANGELOG ${debianBuildDir}/changelog.gz)
list(APPEND packageDocuments ${debianBuildDir}/changelog.gz)
install(FILES ${debianBuildDir}/copyright ${debianBuildDir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
if(TLQ_PACKAGE_MAINTAINER)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TLQ_PACKAGE_MAINTAINER}")
    add_custom_command(OUTPUT ${debianBuildDir}/changelog.Debian
        COMMAND sh -c "\"$1\" \"$2\" \"$3\" \"$4\" \"$5\" > \"$6\"" sh
                ${debianDir}/debian-changelog ${PROJECT_SOURCE_DIR}/CHANGELOG ${PROJECT_NAME}
                ${CPACK_DEBIAN_PACKAGE_RELEASE} ${TLQ_PACKAGE_MAINTAINER}
                ${debianBuildDir}/changelog.Debian
        DEPENDS ${debianDir}/debian-changelog ${PROJECT_SOURCE_DIR}/CHANGELOG VERBATIM)
    tlq_compress(${debianBuildDir}/changelog.Debian ${debianBuildDir}/changelog.Debian.gz)
    list(APPEND packageDocuments ${debianBuildDir}/changelog.Debian.gz)
    install(FILES ${debianBuildDir}/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
    install(FILES ${debianDir}/lintian-overrides RENAME ${PROJECT_NAME}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
endif()
add_custom_target(package_documents ALL DEPENDS ${packageDocuments})

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Read here: CPack would escape the description file's text for XML.
file(READ ${debianDir}/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
