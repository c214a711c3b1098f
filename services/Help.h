#pragma once

// Help topics of the dialogs that have a "Help..." button.
enum HelpTopic : int
{
    kHelpCineOptions = 131251,
    kHelpFileInformation = 131490,
    kHelpPixelSpacing = 131346,
};

// No help content ships with the program: a short message says so.
void ShowHelp(int topicId);
