# Run by CPack once the package's files are installed and stripped, before it writes the
# package: every file gets the time the builder gave in SOURCE_DATE_EPOCH, or else the day of
# the release in the CHANGELOG, so that two builds of one source give the same package.
if(CPACK_TLQ_SOURCE_DATE_EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_TLQ_SOURCE_DATE_EPOCH})
else()
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_TLQ_RELEASE_EPOCH})
endif()
