#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class CDicomHeader;

// Referenced File IDs of directory records and their place under the root folder.
class CDicomDirFileID
{
public:
    // Splits a file ID at "\\". False when a component is empty, ".", "..", or holds "/", ":" or
    // NUL: such an ID names no file inside the root folder.
    static bool Split(const QString& fileID, QStringList& components);
    // A tree file name ("/" separated) as a file ID ("\\" separated); empty when a component
    // would not survive the round trip (see Split).
    static QString FromFileName(const QString& fileName);
    // A record's Referenced File ID as text: value bytes, one trailing blank dropped, up to the
    // first NUL, read in the 8-bit code page. False when the record has none.
    static bool FromRecord(const CDicomHeader& record, QString& fileID);

    explicit CDicomDirFileID(const QString& rootFolder);

    // The file name under the root folder ("/" separated) for a file ID: each component as it is
    // when that name exists, else the one entry of its folder that equals it without regard to
    // case and without a trailing ";1". A component that matches nothing is kept as it is (the
    // file is missing). Empty for a hostile ID.
    QString Resolve(const QString& fileID);

private:
    struct Listing
    {
        bool read = false;
        QHash<QString, QString> exact;   // name -> name
        QHash<QString, QString> folded;  // folded name -> first name in sorted order
    };
    const Listing& ListFolder(const QString& relativeFolder);
    static QString Fold(const QString& name);

    QString m_root;
    QHash<QString, Listing> m_listings;
};
