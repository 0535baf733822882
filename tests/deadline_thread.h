#pragma once

// Puts the calling thread in the deadline class (a tenth of every 100 ms), with the reset-on-fork
// flag, so that the threads it starts begin in the default class; false where the system refuses.
bool make_this_thread_deadline();

// Puts the calling thread back in the default class.
void make_this_thread_default();
