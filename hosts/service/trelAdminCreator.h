#pragma once
// The program's "--create-admin NAME": adds the first (or another)
// administrator to the vault the registry names while no server runs. The
// password comes from TREL_ADMIN_PASSWORD, else from standard input (twice,
// without echo on a terminal). Nothing prints or logs the password.
#include "platform/trelString.h"

#include <string>
#include <vector>

class trelAdminCreator {
public:
    // The whole command (args: the program's arguments, "--create-admin"
    // then the name). Exit status: 0, 3 when a server runs (with its
    // "already running" text), 1 anything else with a clear message.
    int Run(const std::vector<std::string>& args);

    // Adds the user with the password as an administrator of the vault whose
    // root is set: 0, or 1 with the message. An unsafe name, an empty
    // password and a name already taken ("user exists") are refused; on any
    // failure "users.trel" and "admin.trel" stay as they were.
    [[nodiscard]] static int Create(trelStringView name, trelStringView password, trelString& message);

private:
    // The password from the environment or standard input; false with the
    // message when none could be had or the two entries differ.
    [[nodiscard]] static bool ReadPassword(trelString& password, trelString& message);
};
