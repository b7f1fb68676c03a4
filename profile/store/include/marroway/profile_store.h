// The profile store: the eight functions through which the program reads and writes
// initialization files (sections of key=value entries). They answer as the platform's
// documented profile functions do, and write soundly: only the bytes a call asks to
// change are changed, every write replaces the file atomically under a lock, and text
// that cannot be stored faithfully is refused. Safe to call from several threads.
// A read during which another program cuts the file short is made again (a file that
// keeps being cut reads as missing); a write during which that happens fails. Each call
// leaves why it failed, or kNone, in LastStoreError (store_error.h). The same reads as
// whole standard strings, each from one pass over the file: profile_answers.h.
//
// A write keeps the file's owner, group, mode and the extended attributes its writer can
// list. The kernel lists trusted.* attributes to an administrator only, so a write that
// replaces a file drops them unless it is made as root; a write in place (a file with
// other links, another owner's file, a mount point) keeps every attribute. Folders need
// only search permission to be passed and write permission to be written in; one the
// writer may not list is flushed with its whole file system.
//
// Text is 8-bit and NUL-terminated; bytes pass through unchanged (UTF-8 on this
// platform). A section data block is a run of NUL-terminated "key=value" entries ended
// by one more NUL. Section and key names compare with blanks around them ignored and
// case-insensitively for every letter (Unicode simple case folding of UTF-8, in UTF-8
// and UTF-16 files; bytes that are not UTF-8 compare exactly); the first matching
// section, and in it the first matching key, counts.
//
// Where files live: WIN.INI is "win.ini" in the profile directory, which is
// $XDG_CONFIG_HOME/marroway, or $HOME/.config/marroway when XDG_CONFIG_HOME is unset or
// empty. A file name without '/' names a file in the profile directory; any other name
// is an ordinary path. Reads never create anything; the first write that needs the
// profile directory creates it (mode 0700).
//
// The same functions for C, and for any language that calls C, are in <marroway/profile.h>.
#pragma once

#include <cstdint>

#include "profile_export.h"

namespace profile_store {

// Copies the value of key in section into buffer (at most size - 1 characters and a
// NUL) and returns the count copied. The value is the entry's text after '=' without
// the blanks around it and without one pair of matching outer quotes (" or '). A
// missing file, section or key gives defaultValue (one pair of outer quotes and its
// trailing blanks removed; null reads as ""). A null key lists the keys of the
// section's entries (empty keys too), a null section the names of all headers but
// those with an empty name, each in file order with repeats, as NUL-terminated texts
// ended by one more NUL, cut like a section read; a key listing of a section that is
// missing or has no entries gives defaultValue instead. Size 0 writes nothing. A null
// fileName means WIN.INI.
MARROWAY_PROFILE_API std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                                            const char* defaultValue, char* buffer,
                                                            std::uint32_t size,
                                                            const char* fileName);
MARROWAY_PROFILE_API std::uint32_t GetProfileStringA(const char* section, const char* key,
                                                     const char* defaultValue, char* buffer,
                                                     std::uint32_t size);

// Fills buffer with the section's entries as a section data block and returns the
// characters placed, the final NUL not counted; 0 for a missing or empty section or a
// missing file. When the entries do not fit, returns size - 2 and ends the cut block
// with two NULs. A null section returns 0 and leaves buffer untouched. A null fileName
// means WIN.INI.
MARROWAY_PROFILE_API std::uint32_t GetPrivateProfileSectionA(const char* section, char* buffer,
                                                             std::uint32_t size,
                                                             const char* fileName);
MARROWAY_PROFILE_API std::uint32_t GetProfileSectionA(const char* section, char* buffer,
                                                      std::uint32_t size);

// Stores value as the value of key in section, creating the key, the section or the
// file as needed, so that a read returns value exactly: a value with a blank at either
// end, or wholly inside one pair of matching quotes, is written inside double quotes
// (unlike the platform's function, which trims it and loses its quotes). When the key
// already reads as value the file is left untouched, not even rewritten. A null value
// deletes the key; a null key deletes the section; all three null (the platform's flush
// call) returns 1 and changes nothing. A null fileName means WIN.INI. Returns 1 on
// success, 0 on failure; a refused write (a line break in any name or value, '=' in the
// key or a key starting with '[' or ';', ']' in the section name, an empty file name)
// changes nothing.
MARROWAY_PROFILE_API std::int32_t WritePrivateProfileStringA(const char* section, const char* key,
                                                             const char* value,
                                                             const char* fileName);
MARROWAY_PROFILE_API std::int32_t WriteProfileStringA(const char* section, const char* key,
                                                      const char* value);

// Replaces the entries of section with those of the data block, in order; entries
// without '=' are dropped. Each entry's value (after its first '=') is stored as a
// string write stores it; when the section already holds these keys in order, each
// reading as its entry's value, the file is left untouched. A null block deletes the
// section (nothing changes when it is missing). Creates the section or the file as
// needed. A null fileName means WIN.INI. Returns 1 on success, 0 on failure; a refused
// write changes nothing.
MARROWAY_PROFILE_API std::int32_t WritePrivateProfileSectionA(const char* section, const char* data,
                                                              const char* fileName);
MARROWAY_PROFILE_API std::int32_t WriteProfileSectionA(const char* section, const char* data);

}  // namespace profile_store
