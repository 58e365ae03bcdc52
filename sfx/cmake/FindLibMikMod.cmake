# Finds libmikmod and defines the imported target LibMikMod::LibMikMod.
# pkg-config, when present, supplies hints; find_path/find_library decide.

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(PC_LIBMIKMOD QUIET libmikmod)
endif()

find_path(LibMikMod_INCLUDE_DIR NAMES mikmod.h HINTS ${PC_LIBMIKMOD_INCLUDE_DIRS})
find_library(LibMikMod_LIBRARY NAMES mikmod HINTS ${PC_LIBMIKMOD_LIBRARY_DIRS})
set(LibMikMod_VERSION "${PC_LIBMIKMOD_VERSION}")

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LibMikMod
  REQUIRED_VARS LibMikMod_LIBRARY LibMikMod_INCLUDE_DIR
  VERSION_VAR LibMikMod_VERSION)

if(LibMikMod_FOUND AND NOT TARGET LibMikMod::LibMikMod)
  add_library(LibMikMod::LibMikMod UNKNOWN IMPORTED)
  set_target_properties(LibMikMod::LibMikMod PROPERTIES
    IMPORTED_LOCATION "${LibMikMod_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${LibMikMod_INCLUDE_DIR}")
endif()

mark_as_advanced(LibMikMod_INCLUDE_DIR LibMikMod_LIBRARY)
