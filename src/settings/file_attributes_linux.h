#pragma once

namespace sorvani {

// Gives the file open as `to` exactly the permissions of the file open as `from`: its mode and
// its access control list, or, where it has none, no list either, so that what a folder's default
// list put on the new file goes (libacl's perm_copy_fd, as coreutils copies them), and an NFSv4
// access list too. False where they cannot be given.
bool carry_permissions(int from, int to);

// Gives the file open as `to` the other extended attributes of the file open as `from` and its
// file flags (chattr's), so that a file replaced by a new one is the same file to its user; false
// where a user's attribute (user.*) or a flag cannot be given. Attributes of the system's other
// namespaces (security.*, trusted.*) go where the program may set them, and are left behind
// elsewhere (libattr's attr_copy_fd).
bool carry_attributes(int from, int to);

}  // namespace sorvani
