/*
 * Turns a directory record's Referenced File ID into a file name under the root folder. FromRecord
 * extracts the ID text, and Split rejects any component that could lead outside the root. Resolve
 * then walks the components folder by folder, matching each one against a cached listing of that
 * folder: first exactly, then case-folded with any ";1" suffix removed. Listings are kept per
 * instance, so a resolver reused for many records reads each folder only once.
 */
#include "dicom/CDicomDirFileID.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CharacterSet.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

bool CDicomDirFileID::FromRecord(const CDicomHeader& record, QString& fileID)
{
    const CDicomTag* tag = record.FindTag(0x0004, 0x1500);
    // A missing tag, a null value and an empty value all count as no file ID.
    if (!tag || !tag->GetValue() || tag->GetValueView().isEmpty())
        return false;
    QByteArray bytes(reinterpret_cast<const char*>(tag->GetValue()), qsizetype(tag->GetValueView().size()));
    // Only one trailing blank is dropped; a value ending in two blanks keeps one of them.
    if (bytes.endsWith(' '))
        bytes.chop(1);
    // Everything from the first NUL on is cut off, so "IM1" followed by a NUL and more bytes
    // becomes "IM1".
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    fileID = DecodeCodePageText(bytes, QString());
    return true;
}

bool CDicomDirFileID::Split(const QString& fileID, QStringList& components)
{
    // Two separators in a row, or one at either end, give an empty component, which the loop
    // rejects.
    components = fileID.split(QLatin1Char('\\'));
    for (const QString& component : components)
    {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String("..")
            || component.contains(QLatin1Char('/')) || component.contains(QLatin1Char(':'))
            || component.contains(QChar(u'\0')))
        {
            components.clear();
            return false;
        }
    }
    return true;
}

QString CDicomDirFileID::FromFileName(const QString& fileName)
{
    // A backslash inside a name would become a separator in the ID, so such names get no file ID.
    if (fileName.contains(QLatin1Char('\\')))
        return QString();
    const QString id = QString(fileName).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QStringList components;
    if (!Split(id, components))
        return QString();
    return id;
}

CDicomDirFileID::CDicomDirFileID(const QString& rootFolder) : m_root(rootFolder)
{
    // The trailing "/" lets m_root + relativeFolder form a path; an empty root stays empty, so
    // listings are then relative to the working directory.
    if (!m_root.isEmpty() && !m_root.endsWith(QLatin1Char('/')))
        m_root += QLatin1Char('/');
}

QString CDicomDirFileID::Fold(const QString& name)
{
    QString folded = name.toCaseFolded();
    // ISO 9660 version suffix, as some mounts show it ("IM1;1", "IM1.;1").
    if (folded.endsWith(QLatin1String(";1")))
    {
        folded.chop(2);
        if (folded.endsWith(QLatin1Char('.')))
            folded.chop(1);
    }
    return folded;
}

const CDicomDirFileID::Listing& CDicomDirFileID::ListFolder(const QString& relativeFolder)
{
    // operator[] creates an unread entry on first use. The read flag is set even when the folder
    // cannot be listed, so a missing folder is not tried again.
    Listing& listing = m_listings[relativeFolder];
    if (listing.read)
        return listing;
    listing.read = true;
    QDir dir(m_root + relativeFolder);
    QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::NoSort);
    // Sorting first makes the earliest name win when two entries fold alike: "IM1" and "im1;1"
    // both fold to "im1", and "IM1" is kept.
    std::sort(names.begin(), names.end());
    for (const QString& name : names)
    {
        listing.exact.insert(name, name);
        const QString folded = Fold(name);
        if (!listing.folded.contains(folded))
            listing.folded.insert(folded, name);
    }
    return listing;
}

QString CDicomDirFileID::Resolve(const QString& fileID)
{
    QStringList components;
    if (!Split(fileID, components))
        return QString();
    QString resolved;
    bool missing = false;
    for (const QString& component : components)
    {
        QString name = component;
        // Once a component is missing, nothing below it can be listed, so the remaining components
        // are appended unchanged.
        if (!missing)
        {
            const Listing& listing = ListFolder(resolved);
            if (!listing.exact.contains(component))
            {
                const auto match = listing.folded.constFind(Fold(component));
                if (match != listing.folded.constEnd())
                    name = *match;
                else
                    missing = true;
            }
        }
        // Separators go only between components, so the result has no leading "/" and stays
        // relative to the root.
        if (!resolved.isEmpty())
            resolved += QLatin1Char('/');
        resolved += name;
    }
    return resolved;
}
