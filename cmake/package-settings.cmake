# Read by CPack for each package it makes.
# The Debian package needs a maintainer, named when the build is configured.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_DEBIAN_PACKAGE_MAINTAINER)
    message(FATAL_ERROR "The Debian package needs a maintainer: configure the build with "
                        "-DTLQ_PACKAGE_MAINTAINER=\"Name <address>\", then run cpack again")
endif()
# The linker writes no time stamp into a Windows program, and strip, which writes one anew from
# SOURCE_DATE_EPOCH, writes none either (time 0), so that two builds of one source give the
# same programs. The packages' file times come after the strip (package-times.cmake).
set(CPACK_TLQ_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} 0)
