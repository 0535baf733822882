#pragma once

namespace sorvani {

// The address that ends the titles of the main window and the disclaimer.
inline constexpr char web_address[] = "https://sorvani.example";

}  // namespace sorvani
