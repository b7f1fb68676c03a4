#include "host.h"

#include <iostream>

#include "surrogate_escape.h"

namespace IniModule {
namespace {

// Serves until the program sets its own host: messages go to standard error, and
// there are no events to handle.
struct StandardErrorHost final : Host {
    void ShowMessage(const std::u16string& text) override {
        std::cerr << surrogate_escape::ToBytes(text) << '\n';
    }
    void Yield() override {}
};

StandardErrorHost defaultHost;
Host* currentHost = &defaultHost;

}  // namespace

void SetHost(Host* host) {
    currentHost = host != nullptr ? host : &defaultHost;
}

Host& CurrentHost() {
    return *currentHost;
}

}  // namespace IniModule
