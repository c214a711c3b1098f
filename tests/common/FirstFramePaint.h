#pragma once
// Seen on the application's events: a view's first paint with a frame in its document, before it
// draws (install on qApp). onFirst is called once, with that view.
#include "document/COrlinDICOMDoc.h"
#include "document/MCImageSeries.h"
#include "view/ui/COrlinDICOMView.h"

#include <QEvent>
#include <QObject>

#include <functional>

struct FirstFramePaint : QObject
{
    std::function<void(COrlinDICOMView*)> onFirst;
    bool seen = false;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* view = qobject_cast<COrlinDICOMView*>(watched);
        if (!seen && event->type() == QEvent::Paint && view && view->GetDocument()
            && view->GetDocument()->GetSeries().GetFrameCount() > 0) {
            seen = true;
            if (onFirst)
                onFirst(view);
        }
        return false;
    }
};
