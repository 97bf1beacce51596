#pragma once
// How a cursor move reaches the UI thread. SDL moves the cursor only on the thread that owns its
// video subsystem, while the input library calls SetCursorPos on the player thread. So
// SetCursorPos records where the cursor is to go (GetCursorPos answers that target at once) and
// asks the program, through the poster it installed, to have its UI thread call
// PerformCursorWarp. Moves asked for before the UI thread got to the first are merged: one post
// is in flight at a time and the latest target wins.
//
// Threads: SetCursorWarpPoster and PerformCursorWarp on the UI thread; the poster runs on the
// thread that called SetCursorPos.

#include <functional>

namespace dinput8 {

// Asks the UI thread to call PerformCursorWarp; false when the request could not be sent (the
// move is then dropped, and the next SetCursorPos asks again). It must not call into this layer.
using CursorWarpPoster = std::function<bool()>;

// Installs the poster; an empty one removes it and forgets a move still waiting. Without a
// poster SetCursorPos moves the cursor at once on the calling thread, which suits only a program
// that reads its input on its UI thread.
void SetCursorWarpPoster(CursorWarpPoster poster);

// UI thread: moves the cursor to the latest target asked for, unless its window lost the focus
// since (the cursor is then another application's to move). Nothing when no move waits.
void PerformCursorWarp();

}  // namespace dinput8
