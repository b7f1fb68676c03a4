# The name this package had before marroway-profile, kept for programs that still say
# find_package(MarrowayProfile) and link MarrowayProfile::profile: the static library,
# with the headers' folder on the include path as then (<profile_store.h>).
include(CMakeFindDependencyMacro)
find_dependency(marroway-profile ${MarrowayProfile_FIND_VERSION}
                PATHS ${CMAKE_CURRENT_LIST_DIR}/.. NO_DEFAULT_PATH)
if(NOT TARGET MarrowayProfile::profile)
    add_library(MarrowayProfile::profile INTERFACE IMPORTED)
    get_target_property(include_dir marroway-profile::marroway-profile-static
                        INTERFACE_INCLUDE_DIRECTORIES)
    set_target_properties(MarrowayProfile::profile PROPERTIES
        INTERFACE_LINK_LIBRARIES marroway-profile::marroway-profile-static
        INTERFACE_INCLUDE_DIRECTORIES "${include_dir}/marroway")
endif()
set(MarrowayProfile_VERSION ${marroway-profile_VERSION})
