#pragma once

// Makes CreateProgress() show the real progress windows, owned by the operation that asked for
// them and application-modal until it drops them.
void InstallProgressWindows();
