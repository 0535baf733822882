#pragma once

class QStyle;

namespace sorvani {

// The program's look: Qt's Fusion, which paints buttons in the colours the program gives them on
// every platform, with a focus ring that a trainee sees at a glance on the black panel.
QStyle* make_program_style();

// The focus ring's colour, shared by the widgets that draw their own.
inline constexpr const char* focus_ring_color = "#ffd75e";

}  // namespace sorvani
