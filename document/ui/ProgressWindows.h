#pragma once

// Makes CreateProgress() show the real progress windows (parent: the active window), shown and
// application-modal until the operation drops them.
void InstallProgressWindows();
