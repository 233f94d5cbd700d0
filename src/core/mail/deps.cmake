# Outside libraries of the messaging layer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
find_library(ETPAN_LIBRARY NAMES etpan REQUIRED)
find_path(ETPAN_INCLUDE_DIR NAMES libetpan/libetpan.h REQUIRED)
find_package(Qt6Keychain REQUIRED)
target_include_directories(rostrel_core PRIVATE ${ETPAN_INCLUDE_DIR})
target_link_libraries(rostrel_core PUBLIC PkgConfig::GMIME PkgConfig::CURL PkgConfig::GNUTLS
  ${ETPAN_LIBRARY} qt6keychain)
