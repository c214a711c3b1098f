#pragma once

class MCAppCommands;
class QWidget;

// Makes the application's About and Default Annotations commands run their dialogs modally over
// the parent (the main window), which must outlive the commands object.
void InstallAppDialogs(MCAppCommands& commands, QWidget* parent);
