/* The profile store for C and every language with a C foreign-function interface: the
 * eight profile functions and why the last call failed, in the shared library
 * libmarroway-profile.so.1 (link -lmarroway-profile, or pkg-config marroway-profile).
 * Valid C99 and C++; C++ programs may use <marroway/profile_store.h> instead, the same
 * functions in the namespace profile_store.
 *
 * The functions read and write initialization files (sections of key=value entries) the
 * way the platform's documented profile functions do: text is 8-bit and NUL-terminated
 * (UTF-8 passes through unchanged), a null fileName means WIN.INI ("win.ini" in the
 * profile directory, $XDG_CONFIG_HOME/marroway or ~/.config/marroway), and a file name
 * without '/' names a file in the profile directory. Writes change only the bytes they
 * must and replace the file atomically under a lock. Safe to call from several threads.
 * <marroway/profile_store.h> describes each function's arguments and answer. */
#ifndef MARROWAY_PROFILE_H
#define MARROWAY_PROFILE_H

#include <stdint.h>

#include "profile_export.h"

#define MARROWAY_PROFILE_VERSION_MAJOR 1
#define MARROWAY_PROFILE_VERSION_MINOR 0
#define MARROWAY_PROFILE_VERSION "1.0"

#ifdef __cplusplus
extern "C" {
#endif

/* Why the last of the eight calls on the calling thread failed; MARROWAY_REASON_NONE
 * after a success (a read that finds nothing has succeeded). */
typedef enum MarrowayProfileReason {
#define MARROWAY_PROFILE_REASON(cppName, cName) MARROWAY_REASON_##cName,
#include "profile_reasons.def"
#undef MARROWAY_PROFILE_REASON
    MARROWAY_REASON_COUNT /* not a reason: how many there are */
} MarrowayProfileReason;

/* The eight functions, as <marroway/profile_store.h> describes them. The reads return
 * the characters placed in buffer: on failure what a missing file gives (the default,
 * or 0 for a section), so only MarrowayProfileLastReason tells a failure from a missing
 * key. The writes return 1 on success, also when the file already held what was asked,
 * and 0 on failure; a refused write changes nothing. */
MARROWAY_PROFILE_API uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                                       const char* defaultValue, char* buffer,
                                                       uint32_t size, const char* fileName);
MARROWAY_PROFILE_API uint32_t GetProfileStringA(const char* section, const char* key,
                                                const char* defaultValue, char* buffer,
                                                uint32_t size);
MARROWAY_PROFILE_API uint32_t GetPrivateProfileSectionA(const char* section, char* buffer,
                                                        uint32_t size, const char* fileName);
MARROWAY_PROFILE_API uint32_t GetProfileSectionA(const char* section, char* buffer, uint32_t size);
MARROWAY_PROFILE_API int32_t WritePrivateProfileStringA(const char* section, const char* key,
                                                        const char* value, const char* fileName);
MARROWAY_PROFILE_API int32_t WriteProfileStringA(const char* section, const char* key,
                                                 const char* value);
MARROWAY_PROFILE_API int32_t WritePrivateProfileSectionA(const char* section, const char* data,
                                                         const char* fileName);
MARROWAY_PROFILE_API int32_t WriteProfileSectionA(const char* section, const char* data);

/* The reason the last of the eight calls on the calling thread failed;
 * MARROWAY_REASON_NONE after a success and before any call. */
MARROWAY_PROFILE_API MarrowayProfileReason MarrowayProfileLastReason(void);

/* A short English phrase for reason, without a final period ("permission denied");
 * never null, also for a number that is no reason. */
MARROWAY_PROFILE_API const char* MarrowayProfileDescribeReason(MarrowayProfileReason reason);

#ifdef __cplusplus
}
#endif

#endif
