/* Marks what the shared library libmarroway-profile exports: everything else in it is
 * built hidden. Every function an installed header declares for the library's users
 * carries MARROWAY_PROFILE_API. */
#ifndef MARROWAY_PROFILE_EXPORT_H
#define MARROWAY_PROFILE_EXPORT_H

#if defined(__GNUC__)
#define MARROWAY_PROFILE_API __attribute__((visibility("default")))
#else
#define MARROWAY_PROFILE_API
#endif

#endif
