#pragma once

#include <QString>

#include "settings/session.h"

namespace sorvani {

// The address that ends the titles of the main window and the disclaimer.
inline constexpr char web_address[] = "https://sorvani.example";

QString disclaimer_text();

// Shows the disclaimer and returns once it is closed, however it was closed. Only its accept
// button clears `session.deny`, the gate every practice checks.
void show_disclaimer(Session& session);

}  // namespace sorvani
