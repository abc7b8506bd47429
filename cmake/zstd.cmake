# Debug sections compressed with zstd (ELFCOMPRESS_ZSTD) are unpacked with libzstd.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZUP_ZSTD REQUIRED IMPORTED_TARGET libzstd)
target_link_libraries(zup_core PUBLIC PkgConfig::ZUP_ZSTD)
