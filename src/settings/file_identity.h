#pragma once

#include <cstdint>

namespace sorvani {

// Which file a look at one saw, whatever name it was reached by: its volume (the device) and its
// number there (the inode, or the file index on Windows). Two looks saw the same file where these
// are equal.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  bool operator==(const FileIdentity&) const = default;
};

}  // namespace sorvani
