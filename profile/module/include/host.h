// What the module needs from the dialog toolkit: a modal message box and a yield that
// handles pending events once. The program wires these to its toolkit; tests replace
// them with a recorder.
#pragma once

#include <string>

namespace IniModule {

struct Host {
    // Shows text in a modal message box (OK only, no icon, caption "Marroway") and
    // returns when the user has closed it.
    virtual void ShowMessage(const std::u16string& text) = 0;
    // Handles the toolkit's pending events once, then returns.
    virtual void Yield() = 0;
    virtual ~Host() = default;
};

// Makes the module use host from now on; null restores the default, which writes each
// message to standard error and yields nothing. host must outlive its use.
void SetHost(Host* host);
// The host the module uses now.
Host& CurrentHost();

}  // namespace IniModule
