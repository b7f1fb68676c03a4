// A Host that records the module's message boxes and yields instead of showing them,
// installed for the object's lifetime. A test may make a message box fail by throwing,
// and run code of its own at each yield.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host.h"

namespace test_module {

class RecordingHost : public IniModule::Host {
public:
    RecordingHost() { IniModule::SetHost(this); }
    ~RecordingHost() override { IniModule::SetHost(nullptr); }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    void ShowMessage(const std::u16string& text) override {
        messages.push_back(text);
        if (throwOnMessage) {
            throw std::runtime_error("message box failed");
        }
    }
    void Yield() override {
        ++yields;
        if (onYield) {
            onYield(yields);
        }
    }

    std::vector<std::u16string> messages;
    int yields = 0;
    bool throwOnMessage = false;
    std::function<void(int count)> onYield;  // runs at each yield with the count so far
};

// An ASCII string (a path or a name in a test) as module text.
inline std::u16string Utf16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace test_module
