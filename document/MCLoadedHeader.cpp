#include "document/MCLoadedHeader.h"

#include "dicom/CDicomTag.h"
#include "imaging/CDicomFile.h"

#include <utility>

MCLoadedHeader::MCLoadedHeader(std::unique_ptr<CDicomFile> copy) : m_file(std::move(copy))
{
    if (!m_file)
        return;
    m_hasVoiLut = m_file->HasVoiLut();
    const CDicomTag* sequence = m_file->FindTag(0x0028, 0x3010);
    m_voiLutItems = sequence ? sequence->GetChildCount() : 0;
    QByteArray packed;
    for (const auto& tag : m_file->GetTags())
        if (!tag || !tag->Pack(packed))
            return;
    packed.squeeze();
    m_packed = std::move(packed);
    m_file->RemoveAllTags();
}

MCLoadedHeader::~MCLoadedHeader() = default;

const CDicomFile* MCLoadedHeader::Get() const
{
    if (!m_file)
        return nullptr;
    const std::lock_guard<std::mutex> lock(m_unpackMutex);
    if (!m_packed.isEmpty()) {
        const char* at = m_packed.constData();
        const char* end = at + m_packed.size();
        while (at < end) {
            std::unique_ptr<CDicomTag> tag = CDicomTag::Unpack(&at, end);
            if (!tag)
                break;  // cannot happen for bytes Pack wrote
            m_file->AppendTag(std::move(tag));
        }
        m_packed = QByteArray();
    }
    return m_file.get();
}
