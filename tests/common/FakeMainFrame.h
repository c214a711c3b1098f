/*
 * Constructing the fake registers it through SetMainFrame and keeps the frame that call returns,
 * which the destructor puts back. Destroying fakes in reverse order of creation therefore brings
 * back each earlier one. Calls that pass a document log only their name in `calls` and push the
 * pointer onto `documents`, so the nth document-taking call in `calls` pairs with documents[n].
 * The getters log nothing and answer from the public fields.
 */
#pragma once
// A main frame that records every call, in order, for tests of the document layer. Installs
// itself as the main frame while it lives.
#include "services/IMainFrame.h"

#include <QString>
#include <QStringList>

#include <vector>

class FakeMainFrame final : public IMainFrame
{
public:
    FakeMainFrame() : m_previous(SetMainFrame(this)) {}
    ~FakeMainFrame() override { SetMainFrame(m_previous); }
    FakeMainFrame(const FakeMainFrame&) = delete;
    FakeMainFrame& operator=(const FakeMainFrame&) = delete;

    // "ShowWindowLevel(40,400)", "OnActiveDocumentChanged", ... in call order; documents go to `documents`.
    QStringList calls;
    // Filled only by the calls that go through Doc, in call order.
    std::vector<COrlinDICOMDoc*> documents;
    // Holds the last directory passed to SetDicomDir, so a test can inspect the tree the document
    // layer handed over.
    CDicomDir* dicomDir = nullptr;

    // What the fake answers.
    COrlinDICOMDoc* activeDocument = nullptr;
    bool annotationsPane = true;
    int screenColorDepth = 32;

    int Count(const QString& name) const
    {
        int n = 0;
        for (const QString& call : calls)
            if (call == name || call.startsWith(name + QLatin1Char('(')))
                ++n;
        return n;
    }
    // Empties both logs together, so `documents` stays in step with the document calls in `calls`.
    // dicomDir and the answer fields are kept.
    void Clear()
    {
        calls.clear();
        documents.clear();
    }

    void OnActiveDocumentChanged(COrlinDICOMDoc* document) override { Doc(QStringLiteral("OnActiveDocumentChanged"), document); }
    void ShowWindowLevel(int centre, int width) override
    {
        calls << QStringLiteral("ShowWindowLevel(%1,%2)").arg(centre).arg(width);
    }
    void SyncFrameCombos() override { calls << QStringLiteral("SyncFrameCombos"); }
    void ShowPalette(int paletteIndex) override { calls << QStringLiteral("ShowPalette(%1)").arg(paletteIndex); }
    void OnToolChanged() override { calls << QStringLiteral("OnToolChanged"); }
    void FillThumbnails(COrlinDICOMDoc* document) override { Doc(QStringLiteral("FillThumbnails"), document); }
    void UpdateDocumentLists() override { calls << QStringLiteral("UpdateDocumentLists"); }
    void OnDocumentReverted(COrlinDICOMDoc* document) override { Doc(QStringLiteral("OnDocumentReverted"), document); }
    void OnDocumentClosed() override { calls << QStringLiteral("OnDocumentClosed"); }
    void SetDicomDir(CDicomDir* dir, bool showImages) override
    {
        dicomDir = dir;
        // Only the flag is logged; the directory itself goes to dicomDir.
        calls << QStringLiteral("SetDicomDir(%1)").arg(showImages ? 1 : 0);
    }
    bool HasAnnotationsPane() const override { return annotationsPane; }
    void ShowToolFont() override { calls << QStringLiteral("ShowToolFont"); }
    COrlinDICOMDoc* GetActiveDocument() const override { return activeDocument; }
    int GetScreenColorDepth() const override { return screenColorDepth; }

private:
    void Doc(const QString& name, COrlinDICOMDoc* document)
    {
        calls << name;
        documents.push_back(document);
    }

    // The frame SetMainFrame returned at construction, restored by the destructor.
    IMainFrame* m_previous;
};
