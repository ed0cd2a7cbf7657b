/*
 * Flips the registration against the status read at the moment of the call, storing nothing.
 */
#include "LoginItem.h"

#include "platform/Platform.h"

namespace LoginItem {

bool toggle()
{
    auto &login = platform::current().login;
    if (login.status() == platform::LoginStatus::Enabled)
        return login.unregisterApp();
    return login.registerApp();
}

} // namespace LoginItem
