# Every third-party library the packages link against, found once.
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(LibArchive 3.6 REQUIRED)
# gzip streams are inflated by zlib itself, which checks the trailers that libarchive leaves unchecked.
find_package(ZLIB REQUIRED)
# ... and their CRC-32 computed by libdeflate, several times faster than zlib's own.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CANBERRA REQUIRED IMPORTED_TARGET libcanberra)
find_package(sdbus-c++ REQUIRED)
find_package(Threads REQUIRED)
if(KESTRO_BUILD_TESTS)
    find_package(GTest REQUIRED)
endif()
# The application layer only; nothing below it links Qt.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Concurrent DBus Network Test Pdf)
find_package(QCoro6 REQUIRED COMPONENTS Core)
# The X11 connection: the program checks for a display, and the shell gives a window the desktop's startup id.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# The file-manager extension's Nautilus module.
pkg_check_modules(NAUTILUS_EXTENSION REQUIRED IMPORTED_TARGET libnautilus-extension-4)
pkg_check_modules(GMODULE REQUIRED IMPORTED_TARGET gmodule-2.0)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
