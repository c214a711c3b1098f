#pragma once
// Answers message boxes by string id and records what was shown, so no test blocks on a box.
// Installs itself while it lives.
#include "services/MessageBox.h"

#include <QStringList>

#include <functional>
#include <map>
#include <vector>

class RecordingMessages final : public IMessageResponder
{
public:
    RecordingMessages() : m_previous(SetMessageResponder(this)) {}
    ~RecordingMessages() override { SetMessageResponder(m_previous); }
    RecordingMessages(const RecordingMessages&) = delete;
    RecordingMessages& operator=(const RecordingMessages&) = delete;

    // Every message shown, in order.
    std::vector<MessageRequest> shown;
    // Answers by string id; a box without an entry gets its first button.
    std::map<int, MessageResult> answers;
    // When set, asked before the table (e.g. to answer one text differently).
    std::function<MessageResult(const MessageRequest&)> answer;

    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (const MessageRequest& r : shown)
            ids.push_back(r.stringId);
        return ids;
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (const MessageRequest& r : shown)
            texts << r.text;
        return texts;
    }

    MessageResult Respond(const MessageRequest& request) override
    {
        shown.push_back(request);
        if (answer)
            return answer(request);
        const auto it = answers.find(request.stringId);
        return it != answers.end() ? it->second : DefaultMessageResult(request.buttons);
    }

private:
    IMessageResponder* m_previous;
};
