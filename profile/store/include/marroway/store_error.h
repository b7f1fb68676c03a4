// Why the last store call on this thread failed, the way the platform keeps a last-error
// code. The eight functions answer as they always do; a caller that wants to tell the
// user why a call failed asks here right after it. Every call of the eight functions
// sets it once, as it returns: to kNone when it succeeds (a read that finds nothing has
// succeeded).
#pragma once

#include "profile_export.h"

namespace profile_store {

// The reasons, one per line of profile_reasons.def, with the same numbers as the C API's
// MARROWAY_REASON_... constants (<marroway/profile.h>).
enum class StoreError {
#define MARROWAY_PROFILE_REASON(cppName, cName) cppName,
#include "profile_reasons.def"
#undef MARROWAY_PROFILE_REASON
};

// The reason the last of the eight calls on this thread failed; kNone after a success,
// and kNone before any call. The whole answers and the extensions (profile_answers.h,
// profile_values.h) return their reason and leave this alone.
MARROWAY_PROFILE_API StoreError LastStoreError();

// A short English phrase for the reason, without a final period ("permission denied");
// never null, also for a value that is no reason.
MARROWAY_PROFILE_API const char* DescribeStoreError(StoreError error);

}  // namespace profile_store
