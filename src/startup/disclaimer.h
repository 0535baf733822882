#pragma once

#include <QString>

#include "drill/session.h"

namespace sorvani {

QString disclaimer_text();

// Shows the disclaimer and returns once it is closed, however it was closed. Only its accept
// button sets `session.disclaimer_accepted`, which every practice checks.
void show_disclaimer(Session& session);

}  // namespace sorvani
