#pragma once

class CDicomHeader;

// Common base of the four levels of a directory tree: the level's directory record, when the tree
// was read from a DICOMDIR. Records are never changed once read, so that the trees of the
// application and of its documents can share them. Who keeps a record alive depends on the level
// (see the level classes).
class CDicomDirContent
{
public:
    explicit CDicomDirContent(const CDicomHeader* record = nullptr) : m_record(record) {}

    const CDicomHeader* GetRecord() const { return m_record; }

protected:
    const CDicomHeader* m_record = nullptr;
};
