#pragma once

#include <QString>

class CTagArray;

// The file name proposed for the element text export: the name without its last extension
// followed by "-Header.txt". With a document the name comes from its path (the whole path when
// nothing else is left); otherwise from the data set's own file name.
QString DefaultHeaderExportName(const QString& documentPath, const QString& dataSetFileName);

// Writes the element text of the data set (every element, whatever the list shows) to path; an
// existing file is replaced only when the whole text was written.
bool ExportHeaderText(const CTagArray& dataSet, const QString& path);
