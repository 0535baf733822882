#pragma once

namespace sorvani {

// Gives the file open as `to` the extended attributes of the file open as `from`, its access
// control list among them, and its file flags (chattr's), so that a file replaced by a new one
// keeps who may read it; false where the access control list, a user's attribute or a flag cannot
// be given. Attributes of the system's other namespaces (security.*, trusted.*) go where the
// program may set them, and are left behind elsewhere.
bool carry_attributes(int from, int to);

// Gives the file open as `to` the access control list of the file open as `from`; true where it
// has none, false where it cannot be given.
bool carry_access_control(int from, int to);

}  // namespace sorvani
