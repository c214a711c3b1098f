#pragma once
// Answers file and folder choosers from a queue and records the requests. Installs itself while it lives.
#include "services/FileChooser.h"

#include <deque>
#include <vector>

class FakeFileChooser final : public IFileChooser
{
public:
    FakeFileChooser() : m_previous(SetFileChooser(this)) {}
    ~FakeFileChooser() override { SetFileChooser(m_previous); }
    FakeFileChooser(const FakeFileChooser&) = delete;
    FakeFileChooser& operator=(const FakeFileChooser&) = delete;

    std::vector<FileChooserRequest> requests;
    // Answers in order; when empty, the chooser is declined.
    std::deque<FileChooserResult> answers;

    void Accept(const QString& path, int filterIndex = 0)
    {
        FileChooserResult r;
        r.accepted = true;
        r.paths = QStringList{path};
        r.filterIndex = filterIndex;
        answers.push_back(r);
    }

    FileChooserResult Choose(const FileChooserRequest& request) override
    {
        requests.push_back(request);
        if (answers.empty())
            return FileChooserResult{false, {}, request.filterIndex};
        FileChooserResult r = answers.front();
        answers.pop_front();
        return r;
    }

private:
    IFileChooser* m_previous;
};
