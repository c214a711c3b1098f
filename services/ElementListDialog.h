#pragma once

#include <QString>

#include <functional>

class COrlinDICOMDoc;

// Shows the element list of the current frame's file of a document, modally, with the given file
// name in its caption. The elements layer installs the real dialog; without it nothing is shown.
void ShowElementList(COrlinDICOMDoc* document, const QString& fileName);

using ElementListShower = std::function<void(COrlinDICOMDoc* document, const QString& fileName)>;
// Installs the shower (an empty function removes it); returns the previous one.
ElementListShower SetElementListShower(ElementListShower shower);
