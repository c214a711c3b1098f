/*
 * Collects the names of files that may hold DICOM data in a folder, and optionally in its
 * subfolders down to MaxDepth. ScanFolder clears the list and checks that the folder exists.
 * ScanFolderRecursive then visits entries in name order, skips DICOMDIR files and linked folders,
 * and keeps each file whose name passes IsCandidateName. Names are stored relative to the starting
 * folder with '/' between parts. Subfolders are visited after all files of their parent.
 */
#include "dicom/CFileNames.h"

#include "dicom/CDicomModality.h"
#include "dicom/DicomUtil.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace
{
// wcstol's reading: leading white space, a sign, decimal digits; true when that is not 0.
bool ReadsAsNonZero(const QString& text)
{
    qsizetype i = 0;
    // Skips space and tab through carriage return, then one sign, then looks for a non-zero digit.
    // "007" and "12ab" give true; "000", "-0" and "" give false.
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        if (text[i] != u'0')
            return true;
    return false;
}

bool EqualsAsciiNoCase(const QString& a, const char* b)
{
    // Only a to z are folded, so any other character must match exactly.
    const qsizetype n = qsizetype(qstrlen(b));
    if (a.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i)
    {
        char16_t c = a[i].unicode();
        char16_t d = char16_t(uint8_t(b[i]));
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - 32);
        if (d >= u'a' && d <= u'z')
            d = char16_t(d - 32);
        if (c != d)
            return false;
    }
    return true;
}
}  // namespace

bool CFileNames::IsDirectoryFileName(const QString& fileName)
{
    return fileName.compare(QLatin1String("DICOMDIR"), Qt::CaseInsensitive) == 0
           || fileName.compare(QLatin1String("DICOMDIR.OLD"), Qt::CaseInsensitive) == 0;
}

// A name is accepted when it has no dot, a one-character extension, or an extension that reads as
// a non-zero number ("scan.001"). A fixed list of extensions is accepted too, and so is a modality
// code from the table. ".000" falls through to the later checks.
bool CFileNames::IsCandidateName(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return true;
    const QString extension = fileName.mid(dot + 1);
    if (extension.size() == 1)
        return true;
    if (ReadsAsNonZero(extension))
        return true;
    static constexpr const char* kAccepted[] = {"dcm", "dic", "img", "ima", "nema", "nema2", "acr", "ani", "dat", "sl"};
    for (const char* accepted : kAccepted)
        if (EqualsAsciiNoCase(extension, accepted))
            return true;
    // Extensions over 63 characters are refused before the modality table is searched.
    if (extension.size() > 63)
        return false;
    const CDicomModality::CDicomModalityData* table = CDicomModality::Table();
    for (size_t i = 0; i < CDicomModality::Count(); ++i)
        if (EqualsAsciiNoCase(extension, table[i].code))
            return true;
    return false;
}

QString CFileNames::GetCurrentFolder()
{
    return GetCurrentDirectoryPath();
}

bool CFileNames::ScanFolder(const QString& folder, bool recursive)
{
    Clear();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    ScanFolderRecursive(folder, QString(), QStringLiteral("*"), recursive, 0);
    // True only when at least one name was found.
    return !m_names.empty();
}

void CFileNames::ScanFolderRecursive(const QString& folder, const QString& prefix, const QString& pattern,
                                     bool recursive, int depth)
{
    // The starting folder is depth 0, so folders down to depth MaxDepth are read.
    if (folder == QLatin1String(".") || folder == QLatin1String("..") || depth > MaxDepth)
        return;
    QDir dir(folder);
    if (!dir.exists())
        return;
    // An empty pattern matches everything.
    dir.setNameFilters({pattern.isEmpty() ? QStringLiteral("*") : pattern});
    dir.setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::NoSort);
    QFileInfoList entries = dir.entryInfoList();
    // Ordinal name order, so the result does not depend on the file system.
    std::sort(entries.begin(), entries.end(),
              [](const QFileInfo& a, const QFileInfo& b) { return a.fileName() < b.fileName(); });

    QStringList folders;
    for (const QFileInfo& entry : entries)
    {
        const QString name = entry.fileName();
        if (IsDirectoryFileName(name))
            continue;
        if (entry.isDir())
        {
            // Links to folders are not followed: they could loop or leave the tree.
            if (recursive && !entry.isSymLink())
                folders.push_back(name);
            continue;
        }
        if (!entry.isFile())
            continue;
        if (IsCandidateName(name))
            m_names.push_back(prefix + name);
    }
    for (const QString& name : folders)
        ScanFolderRecursive(dir.filePath(name), prefix + name + QLatin1Char('/'), pattern, recursive, depth + 1);
}
