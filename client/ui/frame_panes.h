// What the main frame asks of its cells beyond the notification targets (notify_targets.h).
#pragma once

#include <string>

// The chat cell's notice operation: a downloaded notice (UTF-8) as a system line.
class IChatNoticePane {
public:
    virtual ~IChatNoticePane() = default;
    virtual void AddSystemLine(const std::string& text) = 0;
};
