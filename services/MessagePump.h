#pragma once

// Handles the events that are waiting (drawing, timers, posted events, a progress window's Cancel
// button) and returns when none is left. User input to other windows is held back, so no command
// can change the document under the operation that pumps. Does nothing without an application object.
void PumpWaitingMessages();
