#pragma once
// The message-box service answered by a script for a scope, with an empty history at its
// start; afterwards neither the script nor the boxes shown remain for the next test.
#include <utility>

#include "platform/window/message_service.h"

namespace zel::test {

class ScopedMessageScript {
public:
    // No script: boxes are answered as the environment says (unattended, or a real box).
    explicit ScopedMessageScript(zel::platform::MessageService::Script script = {})
    {
        zel::platform::MessageService::ClearHistory();
        if (script)
            zel::platform::MessageService::SetScript(std::move(script));
        else
            zel::platform::MessageService::ClearScript();
    }
    ~ScopedMessageScript()
    {
        zel::platform::MessageService::ClearScript();
        zel::platform::MessageService::ClearHistory();
    }
    ScopedMessageScript(const ScopedMessageScript&) = delete;
    ScopedMessageScript& operator=(const ScopedMessageScript&) = delete;
};

// The answer a person gives who takes every default.
inline zel::platform::MsgButton DefaultButton(const zel::platform::MessageRequest& request)
{
    return request.defaultButton;
}

}  // namespace zel::test
