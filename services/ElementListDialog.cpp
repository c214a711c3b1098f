/*
 * Holds the installed element-list shower in a function static; ShowElementList calls it only when
 * one is set, and SetElementListShower swaps in a new one and returns the old.
 */
#include "services/ElementListDialog.h"

namespace
{
ElementListShower& Installed()
{
    static ElementListShower shower;
    return shower;
}
} // namespace

void ShowElementList(COrlinDICOMDoc* document, const QString& fileName)
{
    if (const ElementListShower& shower = Installed())
        shower(document, fileName);
}

ElementListShower SetElementListShower(ElementListShower shower)
{
    ElementListShower previous = std::move(Installed());
    Installed() = std::move(shower);
    return previous;
}
