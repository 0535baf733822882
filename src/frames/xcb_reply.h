#pragma once

#include <cstdlib>
#include <memory>

namespace sorvani {

// A reply, event or error of the X server as xcb hands it over: the caller's, freed with free().
template <typename T>
using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace sorvani
