/*
 * Answers every help request with an information message naming the topic number.
 */
#include "services/Help.h"

#include "services/MessageBox.h"

void ShowHelp(int topicId)
{
    ShowMessage(0, QStringLiteral("No help is installed for this topic (%1).").arg(topicId), MessageButtons::Ok,
        MessageIcon::Information);
}
