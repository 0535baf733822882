#pragma once

namespace sorvani {

// Gives the file open as `to` the extended attributes of the file open as `from`, its access
// control list among them, and its file flags (chattr's), so that a file replaced by a new one
// keeps who may read it; false where any of them cannot be given.
bool carry_attributes(int from, int to);

}  // namespace sorvani
