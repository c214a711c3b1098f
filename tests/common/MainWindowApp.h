#pragma once
// The application object with its real main window, started on an empty folder with settings in
// memory; message boxes are recorded and modal dialogs answered at once.

#include "common/EventLoop.h"
#include "common/RecordingMessages.h"
#include "platform/CSettingsStore.h"
#include "shell/ui/CMainFrame.h"
#include "shell/ui/COrlinDICOMApp.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTemporaryDir>

#include <memory>

class MainWindowApp : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        app = std::make_unique<COrlinDICOMApp>();
        app->SetModalRunner([](QDialog&) { return 0; });
        ASSERT_TRUE(app->InitInstance({}, folder.path(), store.get()));
    }
    void TearDown() override
    {
        app.reset();
        Settle();
    }
    CMainFrame& Frame() { return *app->GetMainFrame(); }

    QTemporaryDir folder;
    RecordingMessages messages;
    std::unique_ptr<CSettingsStore> store = CSettingsStore::CreateMemoryStore();
    std::unique_ptr<COrlinDICOMApp> app;
};
