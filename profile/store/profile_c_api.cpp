// The C API: each function hands its call to the C++ one of the same name.
#include <marroway/profile.h>

#include <marroway/profile_store.h>
#include <marroway/store_error.h>

extern "C" {

// The namespace in front of each call is needed: inside these global functions the bare name would
// find the function itself, and the call would recurse without end.
uint32_t GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue,
                                  char* buffer, uint32_t size, const char* fileName) {
    return profile_store::GetPrivateProfileStringA(section, key, defaultValue, buffer, size,
                                                   fileName);
}

uint32_t GetProfileStringA(const char* section, const char* key, const char* defaultValue,
                           char* buffer, uint32_t size) {
    // The C++ call leaves its reason for this thread, so MarrowayProfileLastReason can report it
    // afterwards.
    return profile_store::GetProfileStringA(section, key, defaultValue, buffer, size);
}

uint32_t GetPrivateProfileSectionA(const char* section, char* buffer, uint32_t size,
                                   const char* fileName) {
    return profile_store::GetPrivateProfileSectionA(section, buffer, size, fileName);
}

uint32_t GetProfileSectionA(const char* section, char* buffer, uint32_t size) {
    return profile_store::GetProfileSectionA(section, buffer, size);
}

int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                   const char* fileName) {
    // Null pointers go on unchanged because they carry meaning: a null value deletes the key, a
    // null key the section.
    return profile_store::WritePrivateProfileStringA(section, key, value, fileName);
}

int32_t WriteProfileStringA(const char* section, const char* key, const char* value) {
    return profile_store::WriteProfileStringA(section, key, value);
}

int32_t WritePrivateProfileSectionA(const char* section, const char* data, const char* fileName) {
    return profile_store::WritePrivateProfileSectionA(section, data, fileName);
}

int32_t WriteProfileSectionA(const char* section, const char* data) {
    return profile_store::WriteProfileSectionA(section, data);
}

// The cast holds only while both enumerations keep the same numbers. Ask on the thread that made
// the call, before its next store call replaces the reason.
MarrowayProfileReason MarrowayProfileLastReason(void) {
    return static_cast<MarrowayProfileReason>(profile_store::LastStoreError());
}

const char* MarrowayProfileDescribeReason(MarrowayProfileReason reason) {
    // A C caller can pass any number, and the enumeration may be unsigned, so the test is made on
    // an int. Both -1 and MARROWAY_REASON_COUNT itself give "unknown reason".
    const int number = reason;
    if (number < 0 || number >= MARROWAY_REASON_COUNT) {
        return "unknown reason";
    }
    return profile_store::DescribeStoreError(static_cast<profile_store::StoreError>(reason));
}

}  // extern "C"
