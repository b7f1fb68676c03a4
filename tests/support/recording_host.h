// A Host that records the module's message boxes and yields instead of showing them,
// installed for the object's lifetime.
#pragma once

#include <string>
#include <vector>

#include "host.h"

namespace reliability {

class RecordingHost : public IniModule::Host {
public:
    RecordingHost() { IniModule::SetHost(this); }
    ~RecordingHost() override { IniModule::SetHost(nullptr); }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    void ShowMessage(const std::u16string& text) override { messages.push_back(text); }
    void Yield() override { ++yields; }

    std::vector<std::u16string> messages;
    int yields = 0;
};

// An ASCII string (a path or a name in a test) as module text.
inline std::u16string Utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace reliability
