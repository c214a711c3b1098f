#pragma once

#include <QString>
#include <cstddef>
#include <vector>

// The candidate files of a folder scan, each relative to the scanned folder ("SUB/NAME").
class CFileNames
{
public:
    // Deepest folder level that is scanned below the start folder.
    static constexpr int MaxDepth = 32;

    // Clear, then collect. False when the folder does not exist or nothing was collected.
    bool ScanFolder(const QString& folder, bool recursive);
    // One folder level: its own files in name order, then (when recursive) each subfolder in name
    // order. Directory links are not followed; the current directory is never changed.
    void ScanFolderRecursive(const QString& folder, const QString& prefix, const QString& pattern, bool recursive,
                             int depth = 0);

    size_t GetCount() const { return m_names.size(); }
    QString GetName(size_t index) const { return index < m_names.size() ? m_names[index] : QString(); }
    void Append(const QString& name) { m_names.push_back(name); }
    void Clear() { m_names.clear(); }

    // The process's current directory followed by "/".
    static QString GetCurrentFolder();
    // True when a file of this name is a candidate (its extension, the text after the last ".",
    // suggests a DICOM file or there is none).
    static bool IsCandidateName(const QString& fileName);
    // True for "DICOMDIR" and "DICOMDIR.OLD" in any case.
    static bool IsDirectoryFileName(const QString& fileName);

private:
    std::vector<QString> m_names;
};
