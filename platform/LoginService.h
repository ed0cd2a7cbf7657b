#pragma once

namespace platform {

enum class LoginStatus { NotRegistered = 0, Enabled = 1, RequiresApproval = 2, NotFound = 3 };

// Launch at login for this program. The platform's status is the only truth.
class LoginService {
public:
    virtual ~LoginService() = default;
    virtual LoginStatus status() = 0;
    virtual bool registerApp() = 0;   // false: refused
    virtual bool unregisterApp() = 0; // false: refused
};

} // namespace platform
